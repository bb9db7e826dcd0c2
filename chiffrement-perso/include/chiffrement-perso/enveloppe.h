// The signed envelope (Charge) carried by every application message of a conversation: its JSON form, the
// content commitment, the MLS additional data, the franking text signed by the device key, the proof check,
// and the building of an outgoing message.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "chiffrement-perso/client_e2e.h"
#include "commun/json_lecture.h"

namespace tarvenn::chiffrement {

inline constexpr std::string_view etiquette_engagement = "e2e-perso-engagement-v1";
inline constexpr std::string_view etiquette_aad = "e2e-perso-aad-v1";
inline constexpr std::string_view etiquette_franking = "e2e-perso-franking-v1";
inline constexpr std::size_t taille_nonce_charge = 32;

struct Charge {
    std::uint8_t v = 1;
    std::string conversation_id;
    std::string id_client;  // "e2e_" and 32 lowercase hexadecimal digits
    std::string compte_id;
    std::string appareil_id;
    std::int64_t horodatage = 0;  // sender's wall clock, milliseconds since 1970
    std::string genre;            // "texte" or "piece"
    std::string contenu;
    std::string nonce;      // Base64 of 32 random bytes
    std::string signature;  // Base64 of the Ed25519 signature of the franking text
    bool operator==(const Charge&) const = default;
};

// What is kept with a received message to prove it later.
struct Preuve {
    std::uint8_t v = 1;
    std::string conversation_id;
    std::string id_client;
    std::string appareil_id;
    std::int64_t horodatage = 0;
    std::string genre;
    std::string contenu;
    std::string nonce;
    std::string signature;
    bool operator==(const Preuve&) const = default;
};
Preuve preuve_de(const Charge& charge);

// Compact JSON, members in declared order, raw UTF-8.
std::string json_charge(const Charge& charge);
// All members required, unknown ones skipped, one given twice refused: Format carrying "charge".
ResultatChiffrement<Charge> lire_charge(std::string_view texte);
commun::ResultatLecture lire_json(const commun::Json& v, Charge& c, const commun::ContexteLecture& ctx);

// SHA-256 of the parts concatenated.
Octets sha256_parties(std::initializer_list<Vue> parties);
Octets sha256_parties(std::span<const Vue> parties);
// Base64 of SHA-256("e2e-perso-engagement-v1" 00 ‖ nonce ‖ genre 00 contenu): no 00 after the nonce.
std::string engagement_contenu(Vue nonce, std::string_view genre, std::string_view contenu);
Octets donnees_associees(std::string_view id_client, std::string_view engagement);
Octets texte_franking(std::string_view conversation_id, std::string_view id_client,
                      std::string_view appareil_id, std::int64_t horodatage, std::string_view engagement);

// PreuveRefusee carrying "version", "nonce", "contenu différent de celui envoyé" or "signature"; Base64 and
// sender-key failures are returned unchanged.
StatutChiffrement verifier_preuve(const Preuve& preuve, std::string_view engagement,
                                  std::string_view cle_expediteur);

// An outgoing message: the signed envelope, encrypted in the conversation's group with its additional data.
struct MessageSortant {
    Charge charge;
    std::string engagement;
    std::uint64_t epoque = 0;  // the epoch it was encrypted in
    std::string message;       // Base64 of the MLSMessage (PrivateMessage)
};
// Opens the conversation, signs the envelope with the device key, encrypts it and stores the group's
// advanced state. `horodatage` is the caller's wall-clock time in milliseconds.
ResultatChiffrement<MessageSortant> preparer_message(ClientE2e& client, std::string_view conversation_id,
                                                     std::string_view genre, std::string_view contenu,
                                                     std::int64_t horodatage);

}  // namespace tarvenn::chiffrement
