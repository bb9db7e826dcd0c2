// The saved form of the end-to-end client (ClientSerialise): one compact JSON object with its members in a
// fixed order, the key store as sorted Base64 pairs, and its strict reading back.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "chiffrement-perso/client_e2e.h"
#include "commun/json_lecture.h"
#include "mls/secret.h"

namespace tarvenn::chiffrement {

// UTF-8 bytes of the JSON object, wiped when freed (it holds the seeds); cannot fail.
mls::TexteSecret json_client(const ClientE2e& client);
// Format carrying "état" (unreadable JSON), "base64", "clé" or "clé maîtresse"; no client at all on failure.
ResultatChiffrement<ClientE2e> lire_client(std::string_view octets);

// The records as JSON objects in their declared member order, and their strict readers (also used when a
// key book comes back from a backup).
nlohmann::ordered_json json_appareil_public(const AppareilPublic& appareil);
nlohmann::ordered_json json_entree_cle(const EntreeCle& entree);
commun::ResultatLecture lire_json(const commun::Json& v, AppareilPublic& a, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, EntreeCle& e, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, CarnetCles& k, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, InfoGroupe& g, const commun::ContexteLecture& c);

}  // namespace tarvenn::chiffrement
