// The stored history written as the JSON text of the state document, message by message, each message's
// text kept from one save to the next: a save after one more entry writes the new messages only, instead of
// building and copying a JSON tree of the whole history.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "e2e/persiste.h"

namespace tarvenn::e2e {

class TexteHistorique {
  public:
    // "[m1,m2,…]", each message as `json_message_stocke` dumps it compactly (members in byte order of their
    // names). A kept text is reused only while its message is unchanged. The buffer is reused from one call
    // to the next (a fresh buffer of that size costs a page fault per page).
    const std::string& ecrire(const std::vector<MessageLocal>& historique);

  private:
    std::vector<std::pair<MessageLocal, std::string>> textes_;
    std::string texte_;
};

}  // namespace tarvenn::e2e
