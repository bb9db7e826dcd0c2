// Sending a text message to a station, a member, an agency, a secretariat or a thread: the recipient as the
// interface gives it, the identifier rule, the switch's refusals in French, and the command itself.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "messagerie/outils_messagerie.h"

namespace tarvenn::messagerie {

inline constexpr const char* texte_destinataire_illisible = "Destinataire illisible.";
inline constexpr const char* texte_identifiant_envoi_illisible = "Identifiant d'envoi illisible.";

// A JSON text of 1 to 200 bytes holding no control character; none otherwise.
std::optional<std::string> verifier_identifiant_envoi(const nlohmann::ordered_json* valeur);

// The normalised recipient {type, identifier}; none when it cannot be used.
std::optional<nlohmann::ordered_json> lire_destinataire_message(const nlohmann::ordered_json& valeur);

// The French text of a refusal of a message operation, with its status.
ErreurStandard erreur_message_poste(uint16_t statut, std::string_view corps);

// The command `envoyer_message`: the sent message in its interface form, or the French text.
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> envoyer_message(
    ClientStandardPartage s, nlohmann::ordered_json destinataire, std::string texte, std::string id_client,
    std::optional<std::string> organisation, std::optional<std::string> reponse_a);

}  // namespace tarvenn::messagerie
