/*
 * Writes and cuts length-prefixed frames. Received bytes pile up in one buffer, from which each
 * call takes the complete frames and leaves an unfinished one for the next call.
 */
#include "moteur/trame.h"

namespace tarvenn::moteur {

std::string encoder_trame(std::string_view charge) {
    std::string trame = std::to_string(charge.size());
    trame.reserve(trame.size() + charge.size() + 2);
    trame += ':';
    trame.append(charge);
    trame += ',';
    return trame;
}

std::expected<std::vector<std::string>, ErreurTrame> DecoupeurTrames::decouper() {
    std::vector<std::string> charges;
    std::string_view reste = tampon_;
    while (!reste.empty()) {
        auto deux_points = reste.find(':');
        if (deux_points == std::string_view::npos) {
            // Nine digits at most may precede the colon, so more than ten bytes without one cannot
            // become valid. Fewer may just be incomplete.
            if (reste.size() > 10) return std::unexpected(ErreurTrame::longueur_invalide);
            break;
        }
        if (deux_points < 1 || deux_points > 9) return std::unexpected(ErreurTrame::longueur_invalide);
        std::size_t longueur = 0;
        for (std::size_t i = 0; i < deux_points; ++i) {
            char c = reste[i];
            if (c < '0' || c > '9') return std::unexpected(ErreurTrame::longueur_invalide);
            longueur = longueur * 10 + static_cast<std::size_t>(c - '0');
        }
        if (longueur > taille_charge_max) return std::unexpected(ErreurTrame::longueur_invalide);
        // For `3:abc,5:he` the first total is 1 + 1 + 3 + 1 = 6 and yields `abc`; the second needs
        // 8 bytes, has 4, and waits.
        std::size_t total = deux_points + 1 + longueur + 1;
        if (reste.size() < total) break;
        if (reste[total - 1] != ',') return std::unexpected(ErreurTrame::virgule_absente);
        charges.emplace_back(reste.substr(deux_points + 1, longueur));
        reste.remove_prefix(total);
    }
    // `reste` views this buffer, so the erase comes last. An error returns before it and leaves
    // the bytes in place.
    tampon_.erase(0, tampon_.size() - reste.size());
    return charges;
}

}  // namespace tarvenn::moteur
