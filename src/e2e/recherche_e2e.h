// Reading the local history: the messages of one conversation, a text search over every conversation on
// normalised text, and the JSON form in which stored messages reach the interface.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/espace_personnel.h"
#include "e2e/etat_e2e.h"
#include "e2e/index_conversations.h"

namespace tarvenn::e2e {

// Members conversationId, idClient, compteId, appareilId, genre, contenu, horodatage, preuve (its own
// members v, conversationId, idClient, appareilId, horodatage, genre, contenu, nonce, signature; null for
// this device's own messages).
JsonE2e json_message_local(const MessageLocal& message);
JsonE2e json_liste_messages(const std::vector<MessageLocal>& messages);

// The conversation's records, in history order, without the "empreinte" ones.
std::vector<MessageLocal> historique_conversation(const std::vector<MessageLocal>& historique,
                                                  std::string_view conversation_id);
// A page of a conversation, read from its latest messages back: at most `limite` records (every one when
// absent), the latest of those that come before the record whose idClient is `avant` (before the end when
// absent), in history order. Pages read one after the other, each `avant` being the first idClient of the
// page before, cover the whole conversation once. `depuis_le_debut` reads the conversation's first records
// instead (at most `limite`, `avant` not read): the first of them says who wrote first.
struct PageHistorique {
    std::optional<std::size_t> limite;
    std::optional<std::string> avant;
    bool depuis_le_debut = false;
};
inline constexpr const char* texte_repere_introuvable = "Ce message n'est pas dans cette conversation.";
inline constexpr const char* texte_limite_nulle = "Une page d'historique compte au moins un message.";
// The same through the history's index (the space's), at the cost of the page and the messages appended
// since the index's last use; the history read once without one is walked from its end.
std::expected<std::vector<MessageLocal>, std::string> page_conversation(
    const std::vector<MessageLocal>& historique, IndexConversations& index, std::string_view conversation_id,
    const PageHistorique& page);
std::expected<std::vector<MessageLocal>, std::string> page_conversation(
    const std::vector<MessageLocal>& historique, std::string_view conversation_id,
    const PageHistorique& page);
// The "texte" records whose normalised content holds the normalised query, in history order.
std::vector<MessageLocal> chercher_messages(const std::vector<MessageLocal>& historique,
                                            std::string_view texte);

std::expected<JsonE2e, std::string> historique_e2e(EtatE2e& e, const std::string& conversation_id,
                                                   const PageHistorique& page = {});
std::expected<JsonE2e, std::string> chercher_e2e(EtatE2e& e, const std::string& texte);

}  // namespace tarvenn::e2e
