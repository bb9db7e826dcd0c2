/*
 * Turns identifiers into URL text, as a comma-joined query value or a checked path segment.
 */
#include "e2e/chemins_e2e.h"
#include "commun/url.h"

namespace tarvenn::e2e {

std::string liste_requete(const std::vector<std::string>& ids) {
    std::string sortie;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) sortie.push_back(',');
        sortie += commun::encoder_composant_url(ids[i]);
    }
    return sortie;
}

std::optional<std::string> segment_chemin(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return std::nullopt;
    // The unsigned type keeps UTF-8 bytes from 0x80 up from comparing as negative, hence below
    // 0x20.
    for (unsigned char o : id)
        if (o < 0x20 || o == 0x7F) return std::nullopt;
    return commun::encoder_composant_url(id);
}

}  // namespace tarvenn::e2e
