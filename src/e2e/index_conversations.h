// Where each conversation's records lie in the stored history, kept between reads: a page of a conversation
// then costs its own messages instead of a walk of the whole history from its end.
//
// The history only grows by appends, or is replaced whole (a load, a restore): each read first indexes the
// messages appended since the last one, and indexes the history anew when the last message it indexed is no
// longer at its place (a history replaced or shortened). Kept in memory only, beside the history it indexes:
// the files on disk are as before.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "e2e/persiste.h"

namespace tarvenn::e2e {

class IndexConversations {
  public:
    // The positions in `historique` of the conversation's records without the "empreinte" ones, in history
    // order (empty for a conversation without any). Valid until the next call.
    std::span<const std::size_t> positions(const std::vector<MessageLocal>& historique,
                                           std::string_view conversation_id);
    // The rank, among those positions, of the conversation's latest such record whose idClient is
    // `id_client`; none when there is none.
    std::optional<std::size_t> rang(const std::vector<MessageLocal>& historique,
                                    std::string_view conversation_id, std::string_view id_client);

  private:
    struct Conversation {
        std::vector<std::size_t> positions;
        // Hash of the idClient → rank in `positions`; a hash names candidates, the record decides.
        std::unordered_multimap<std::size_t, std::size_t> rangs;
    };
    void suivre(const std::vector<MessageLocal>& historique);
    const Conversation* trouver(const std::vector<MessageLocal>& historique,
                                std::string_view conversation_id);

    std::map<std::string, Conversation, std::less<>> conversations_;
    std::size_t nombre_ = 0;               // messages of the history indexed
    std::optional<MessageLocal> dernier_;  // the last of them, as it was indexed
};

}  // namespace tarvenn::e2e
