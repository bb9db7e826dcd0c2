/*
 * Both lookups go through trouver, which first calls suivre to bring the index up to date with the
 * history passed in, so callers never refresh it themselves.
 */
#include "e2e/index_conversations.h"

#include <functional>

namespace tarvenn::e2e {

void IndexConversations::suivre(const std::vector<MessageLocal>& historique) {
    // Only the last indexed message is compared, by value: with 5 indexed, historique[4] must
    // still equal the kept copy. The size test comes first and keeps that access in range.
    const bool prolonge =
        nombre_ <= historique.size() && (nombre_ == 0 || (dernier_ && historique[nombre_ - 1] == *dernier_));
    if (!prolonge) {
        conversations_.clear();
        nombre_ = 0;
    }
    if (nombre_ == historique.size()) return;
    const std::hash<std::string_view> hacher;
    for (std::size_t i = nombre_; i < historique.size(); ++i) {
        const MessageLocal& m = historique[i];
        // Skipped here but still counted in nombre_, and possibly kept as dernier_, since both
        // follow the whole history.
        if (m.genre == "empreinte") continue;
        auto it = conversations_.find(m.conversation_id);
        if (it == conversations_.end()) it = conversations_.emplace(m.conversation_id, Conversation{}).first;
        Conversation& c = it->second;
        // The size before the push is the new record's rank: if a conversation's records lie at 0
        // and 2, the one at 2 gets rank 1.
        c.rangs.emplace(hacher(m.id_client), c.positions.size());
        c.positions.push_back(i);
    }
    nombre_ = historique.size();
    if (nombre_ == 0)
        dernier_.reset();
    else
        dernier_ = historique.back();
}

const IndexConversations::Conversation* IndexConversations::trouver(
    const std::vector<MessageLocal>& historique, std::string_view conversation_id) {
    suivre(historique);
    const auto it = conversations_.find(conversation_id);
    return it == conversations_.end() ? nullptr : &it->second;
}

std::span<const std::size_t> IndexConversations::positions(const std::vector<MessageLocal>& historique,
                                                           std::string_view conversation_id) {
    const Conversation* c = trouver(historique, conversation_id);
    if (!c) return {};
    return c->positions;
}

std::optional<std::size_t> IndexConversations::rang(const std::vector<MessageLocal>& historique,
                                                    std::string_view conversation_id,
                                                    std::string_view id_client) {
    const Conversation* c = trouver(historique, conversation_id);
    if (!c) return std::nullopt;
    std::optional<std::size_t> dernier;
    // Equal hashes may come from different ids, so the stored id is compared too; a repeated id at
    // ranks 1 and 4 gives 4, whatever order the multimap yields them in.
    const auto [debut, fin] = c->rangs.equal_range(std::hash<std::string_view>{}(id_client));
    for (auto it = debut; it != fin; ++it)
        if (historique[c->positions[it->second]].id_client == id_client &&
            (!dernier || it->second > *dernier))
            dernier = it->second;
    return dernier;
}

}  // namespace tarvenn::e2e
