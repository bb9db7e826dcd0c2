// Splitting a text on a one-character separator.
#pragma once

#include <string_view>
#include <vector>

namespace tarvenn::commun {

// The pieces of `texte` between each `separateur`, empty ones kept: n separators give n + 1 pieces ("" gives
// one empty piece). The pieces point into `texte`.
inline std::vector<std::string_view> decouper(std::string_view texte, char separateur) {
    std::vector<std::string_view> morceaux;
    std::size_t debut = 0;
    while (true) {
        const auto pos = texte.find(separateur, debut);
        if (pos == std::string_view::npos) {
            morceaux.push_back(texte.substr(debut));
            return morceaux;
        }
        morceaux.push_back(texte.substr(debut, pos - debut));
        debut = pos + 1;
    }
}

}  // namespace tarvenn::commun
