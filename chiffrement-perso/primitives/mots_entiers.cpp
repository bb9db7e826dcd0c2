/*
 * Finds a keyword by plain byte search, then decodes the character on each side of the hit to
 * decide whether it stands alone. One isolated occurrence is enough. As bytes are compared, text
 * and keyword must have been normalised in the same way beforehand.
 */
#include "chiffrement-perso/primitives/mots_entiers.h"

#include "chiffrement-perso/primitives/unicode_moderation.h"
#include "commun/texte.h"

namespace tarvenn::chiffrement {
namespace {

bool alphanumerique_apres(std::string_view texte, std::size_t pos) {
    if (pos >= texte.size()) return false;
    const auto c = commun::lire_scalaire(texte, pos);
    return c && est_alphanumerique(*c);
}

bool alphanumerique_avant(std::string_view texte, std::size_t pos) {
    if (pos == 0) return false;
    // Back over at most three continuation bytes to the lead byte; the character must end exactly at `pos`.
    std::size_t debut = pos - 1;
    while (debut > 0 && pos - debut < 4 && (static_cast<unsigned char>(texte[debut]) & 0xC0) == 0x80)
        --debut;
    std::size_t fin = debut;
    const auto c = commun::lire_scalaire(texte, fin);
    // A neighbour that does not decode, or does not end at `pos`, counts as a word boundary.
    return c && fin == pos && est_alphanumerique(*c);
}

}  // namespace

bool contient_mot_entier(std::string_view texte, std::string_view mot) {
    // An empty keyword would be found without `depart` ever moving forward.
    if (mot.empty()) return false;
    std::size_t depart = 0;
    while (depart <= texte.size()) {
        const std::size_t trouve = texte.find(mot, depart);
        if (trouve == std::string_view::npos) return false;
        if (!alphanumerique_avant(texte, trouve) && !alphanumerique_apres(texte, trouve + mot.size()))
            return true;
        // In "cryptogramme crypto", the hit at 0 is refused because of the "g"; the search resumes
        // at 6 and accepts the hit at 13.
        depart = trouve + mot.size();
    }
    return false;
}

}  // namespace tarvenn::chiffrement
