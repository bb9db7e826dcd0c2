// Acting on a message of the station thread: marking read, taking charge, reacting, editing and deleting.
// Each checks the core's copy, sends one request, and changes the copy only once the switch accepts.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "messagerie/outils_messagerie.h"

namespace tarvenn::messagerie {

inline constexpr std::size_t ids_lus_par_requete = 200;

// A POST of `corps` (plus `organisation` when there is a key) to /postes/{chemin}; the switch's refusals
// in French.
asio::awaitable<std::expected<void, ErreurStandard>> envoyer_action_message(
    nlohmann::ordered_json corps, std::optional<std::string> organisation, const char* chemin,
    LienStandard lien, standard::ClientHttp client);

// One emoji (keycap forms included), 1 to 32 bytes, no white space or control character.
bool emoji_valide(std::string_view emoji);

// Adds or removes this station's reaction in the local list.
void appliquer_reaction_locale(std::vector<ReactionMessage>& reactions, std::string_view emoji, bool ajouter);

// The local form of a deleted message.
void marquer_message_supprime(MessagePoste& m);

// The label of a station that took a message: directory target, else presence board, else "un autre poste".
std::string decrire_prise(coeur::Coeur& c, std::string_view poste);

// The commands: null (or the taking text) on success, else the French text.
asio::awaitable<std::expected<void, std::string>> marquer_messages_lus(ClientStandardPartage s,
                                                                       std::vector<std::string> ids);
asio::awaitable<std::expected<std::string, std::string>> prendre_message(ClientStandardPartage s,
                                                                         std::string id);
asio::awaitable<std::expected<void, std::string>> reagir_message(ClientStandardPartage s, std::string id,
                                                                 std::string emoji, bool ajouter);
asio::awaitable<std::expected<void, std::string>> modifier_message(ClientStandardPartage s, std::string id,
                                                                   std::string texte);
asio::awaitable<std::expected<void, std::string>> supprimer_message(ClientStandardPartage s, std::string id);

}  // namespace tarvenn::messagerie
