// What every messaging request shares: the form encoder of query values, the station's link and client,
// the message look-up with its organisation key, the occupant check after a request, the lenient body
// reader, and the merge of a message the switch returns for a send.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "messagerie/message_poste.h"
#include "standard/client_standard.h"

namespace tarvenn::messagerie {

using standard::ClientStandardPartage;
using standard::ErreurStandard;
using standard::LienStandard;

// "k=v&k=v" with each value form-encoded (empty values kept).
std::string joindre_formulaire(const std::vector<std::pair<std::string, std::string>>& paires);

// The organisation to name for a message: its own when present and not the station's own organisation.
std::optional<std::string> cle_organisation(const MessagePoste& m, const std::optional<std::string>& propre);

// A copy of the first message with this id and its organisation key; "Message inconnu." otherwise.
std::expected<std::pair<MessagePoste, std::optional<std::string>>, std::string> trouver_message_poste(
    coeur::Coeur& c, std::string_view id);

// The body parsed as JSON; null when it is not JSON.
nlohmann::json corps_json(std::string_view corps);
// The member `nom` of an object when it is a text.
std::optional<std::string> membre_texte(const nlohmann::json& objet, const char* nom);

// Runs the occupancy check of the phone-API side after a request; true when it ended the session.
bool verifier_fin_session(const ClientStandardPartage& s);

// Merges a message the switch accepted from this station (no notification), counts the change, marks the
// thread available, publishes, and returns the message in its interface form.
nlohmann::ordered_json retenir_message_envoye(coeur::Coeur& c, MessagePoste message);

// A POST of a JSON body to `{base}/postes/{chemin}` with the station headers.
asio::awaitable<standard::ResultatStandard> envoyer_json(standard::ClientHttp client, LienStandard lien,
                                                         const char* chemin, nlohmann::ordered_json corps);

// Trimmed text of 1 to `max` code points; the French text of the fault otherwise.
std::expected<std::string, std::string> texte_message(std::string_view texte);

inline constexpr const char* texte_message_inconnu = "Message inconnu.";
inline constexpr const char* texte_reponse_illisible = "Réponse du standard illisible.";
inline constexpr const char* texte_message_vide = "Le message est vide.";
inline constexpr const char* texte_message_trop_long = "Message trop long (2 000 caractères au plus).";
inline constexpr std::size_t texte_max = 2000;

}  // namespace tarvenn::messagerie
