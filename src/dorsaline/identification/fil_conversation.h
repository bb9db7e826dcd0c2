// The conversation thread behind one history entry of a call's identified client: fetched from the
// identification API, each message shaped into a short clean entry, ordered by date when every one has a
// date, the last 20 kept. Never an error: the interface gets null when anything is missing.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "cadre/porte_commandes.h"
#include "coeur/coeur.h"
#include "commun/temps.h"
#include "dorsaline/identification/api_identification.h"

namespace tarvenn::dorsaline {

inline constexpr std::size_t fil_messages_max = 20;

struct EntreeFil {
    std::optional<std::string> sens;
    std::optional<std::string> auteur;
    std::optional<std::string> date;
    std::optional<std::string> objet;
    std::string texte;
    std::optional<commun::Instant> instant;  // the ordering key, not written
};

// One message of the answer as an entry, or none when it is skipped.
std::optional<EntreeFil> mettre_en_forme_fil(const commun::Json& message);

commun::Json json_entree_fil(const EntreeFil& entree);

// The call's history entry `entree` (first match) of its identified client, among calls open or ended
// less than 2 s ago: its link (none when it has none); nothing when there is no such entry.
struct EntreeAppelee {
    std::optional<std::string> url;
};
std::optional<EntreeAppelee> entree_historique_appel(coeur::Coeur& c, std::string_view id_appel,
                                                     std::string_view entree);

// The command `fil_conversation`: {messages, url} or null.
asio::awaitable<commun::Json> fil_conversation(coeur::CoeurPartage c, ClientIdentificationPartage client,
                                               std::string id_appel, std::string entree);

}  // namespace tarvenn::dorsaline
