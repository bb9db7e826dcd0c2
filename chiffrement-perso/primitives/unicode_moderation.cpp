#include "chiffrement-perso/primitives/unicode_moderation.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <climits>

#include "commun/texte.h"

namespace tarvenn::chiffrement {
namespace {

// Lower case of one well-formed stretch through ICU; none when ICU fails.
bool ajouter_minuscules(std::string& sortie, std::string_view morceau) {
    if (morceau.empty()) return true;
    if (morceau.size() > INT32_MAX / 4) return false;
    UErrorCode statut = U_ZERO_ERROR;
    UCaseMap* carte = ucasemap_open("", 0, &statut);
    if (U_FAILURE(statut)) return false;
    const auto taille_source = static_cast<int32_t>(morceau.size());
    std::string tampon(morceau.size() * 3 + 4, '\0');
    int32_t n = ucasemap_utf8ToLower(carte, tampon.data(), static_cast<int32_t>(tampon.size()),
                                     morceau.data(), taille_source, &statut);
    if (statut == U_BUFFER_OVERFLOW_ERROR) {
        statut = U_ZERO_ERROR;
        tampon.assign(static_cast<std::size_t>(n), '\0');
        n = ucasemap_utf8ToLower(carte, tampon.data(), n, morceau.data(), taille_source, &statut);
    }
    ucasemap_close(carte);
    if (U_FAILURE(statut)) return false;
    tampon.resize(static_cast<std::size_t>(n));
    sortie += tampon;
    return true;
}

}  // namespace

std::string minuscules_unicode(std::string_view texte) {
    // Well-formed stretches go through ICU whole (so that a final sigma sees its context); ill-formed bytes
    // are copied unchanged between them.
    std::string sortie;
    sortie.reserve(texte.size());
    std::size_t debut = 0;
    std::size_t pos = 0;
    while (pos < texte.size()) {
        const std::size_t avant = pos;
        if (commun::lire_scalaire(texte, pos)) continue;
        if (!ajouter_minuscules(sortie, texte.substr(debut, avant - debut)))
            sortie.append(texte.substr(debut, avant - debut));
        sortie.append(texte.substr(avant, pos - avant));
        debut = pos;
    }
    if (!ajouter_minuscules(sortie, texte.substr(debut))) sortie.append(texte.substr(debut));
    return sortie;
}

bool est_alphanumerique(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0;
}

}  // namespace tarvenn::chiffrement
