/*
 * Builds the history's JSON array by comparing each message with the copy kept at the same index
 * and dumping only those that differ.
 */
#include "e2e/texte_historique.h"

namespace tarvenn::e2e {

const std::string& TexteHistorique::ecrire(const std::vector<MessageLocal>& historique) {
    std::string& sortie = texte_;
    sortie.clear();
    // Texts beyond a shortened history are dropped; removing an early message shifts the rest,
    // which are then dumped again.
    if (textes_.size() > historique.size()) textes_.resize(historique.size());
    sortie.push_back('[');
    for (std::size_t i = 0; i < historique.size(); ++i) {
        const MessageLocal& m = historique[i];
        if (i >= textes_.size()) {
            textes_.emplace_back(m, std::string());
            textes_[i].second =
                json_message_stocke(m).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } else if (!(textes_[i].first == m)) {
            textes_[i] = {
                m, json_message_stocke(m).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
        }
        if (i > 0) sortie.push_back(',');
        sortie += textes_[i].second;
    }
    sortie.push_back(']');
    // The reference is to the member buffer, which the next call overwrites.
    return sortie;
}

}  // namespace tarvenn::e2e
