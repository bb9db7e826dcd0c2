/*
 * Brings text to the form in which keywords are compared, and classifies characters for the
 * word-boundary test. Normalising chains three steps: decomposition with accents removed, lower
 * case, then one pass that folds white space and apostrophes. ICU does the Unicode work on buffers
 * sized in advance and grown once if it asks for more. No failure reaches the caller: a step that
 * ICU refuses leaves its input as it was, and the next step goes on from there.
 */
#include "chiffrement-perso/primitives/unicode_moderation.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <climits>
#include <optional>

#include "commun/texte.h"

namespace tarvenn::chiffrement {
namespace {

// Lower case of one well-formed stretch through ICU; none when ICU fails.
bool ajouter_minuscules(std::string& sortie, std::string_view morceau) {
    if (morceau.empty()) return true;
    // ICU takes lengths as int32_t; a quarter of the maximum leaves room for the tripled buffer
    // below.
    if (morceau.size() > INT32_MAX / 4) return false;
    UErrorCode statut = U_ZERO_ERROR;
    UCaseMap* carte = ucasemap_open("", 0, &statut);
    if (U_FAILURE(statut)) return false;
    const auto taille_source = static_cast<int32_t>(morceau.size());
    // Lower case can be longer than its source: U+0130 takes two bytes and becomes "i" plus
    // U+0307, three bytes.
    std::string tampon(morceau.size() * 3 + 4, '\0');
    int32_t n = ucasemap_utf8ToLower(carte, tampon.data(), static_cast<int32_t>(tampon.size()),
                                     morceau.data(), taille_source, &statut);
    if (statut == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow `n` holds the length needed. The status has to be reset, because ICU calls
        // return at once when handed a failure.
        statut = U_ZERO_ERROR;
        tampon.assign(static_cast<std::size_t>(n), '\0');
        n = ucasemap_utf8ToLower(carte, tampon.data(), n, morceau.data(), taille_source, &statut);
    }
    // Closed before the status is tested, so that a failed conversion does not leak the map.
    ucasemap_close(carte);
    if (U_FAILURE(statut)) return false;
    tampon.resize(static_cast<std::size_t>(n));
    // `sortie` is touched only on success, which lets the caller append the original stretch after
    // a failure.
    sortie += tampon;
    return true;
}

// NFD of the text, marks U+0300 to U+036F left out, back in UTF-8; none when ICU fails.
std::optional<std::string> decomposer_sans_accents(std::string_view texte) {
    if (texte.size() > INT32_MAX / 4) return std::nullopt;
    UErrorCode statut = U_ZERO_ERROR;
    int32_t n = 0;
    // A UTF-8 byte gives at most one UTF-16 unit, so this always suffices, with one unit spare for
    // the terminator.
    std::u16string utf16(texte.size() + 1, u'\0');
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &n, texte.data(),
                         static_cast<int32_t>(texte.size()), 0xFFFD, nullptr, &statut);
    if (U_FAILURE(statut)) return std::nullopt;
    utf16.resize(static_cast<std::size_t>(n));
    // This instance belongs to ICU and must not be closed.
    const UNormalizer2* nfd = unorm2_getNFDInstance(&statut);
    if (U_FAILURE(statut)) return std::nullopt;
    // A decomposition is at most a few times longer than its source; ICU says how much it needs.
    std::u16string decompose(utf16.size() * 3 + 4, u'\0');
    n = unorm2_normalize(nfd, utf16.data(), static_cast<int32_t>(utf16.size()), decompose.data(),
                         static_cast<int32_t>(decompose.size()), &statut);
    if (statut == U_BUFFER_OVERFLOW_ERROR) {
        statut = U_ZERO_ERROR;
        decompose.assign(static_cast<std::size_t>(n), u'\0');
        n = unorm2_normalize(nfd, utf16.data(), static_cast<int32_t>(utf16.size()), decompose.data(), n,
                             &statut);
    }
    if (U_FAILURE(statut)) return std::nullopt;
    decompose.resize(static_cast<std::size_t>(n));
    // The range holds no surrogates, so testing single units cannot split a pair. "é" is by now
    // "e" and U+0301 and becomes "e"; a letter without a decomposition, such as "ø", stays.
    std::erase_if(decompose, [](char16_t c) { return c >= 0x0300 && c <= 0x036F; });
    // A UTF-16 unit takes at most three bytes in UTF-8, so no second attempt is needed here.
    std::string sortie(decompose.size() * 3 + 1, '\0');
    u_strToUTF8WithSub(sortie.data(), static_cast<int32_t>(sortie.size()), &n, decompose.data(),
                       static_cast<int32_t>(decompose.size()), 0xFFFD, nullptr, &statut);
    if (U_FAILURE(statut)) return std::nullopt;
    sortie.resize(static_cast<std::size_t>(n));
    return sortie;
}

// Includes the no-break spaces U+00A0 and U+202F, common before French punctuation; the zero-width
// space U+200B is not white space here.
bool est_blanc(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string normaliser_texte(std::string_view texte) {
    const auto decompose = decomposer_sans_accents(texte);
    // When the decomposition fails, the raw text is lowered instead: accents then remain, but the
    // text is not lost.
    const std::string minuscules = minuscules_unicode(decompose ? *decompose : std::string(texte));
    std::string sortie;
    sortie.reserve(minuscules.size());
    bool blanc_en_attente = false;
    std::size_t pos = 0;
    while (pos < minuscules.size()) {
        const std::size_t debut = pos;
        const auto c = commun::lire_scalaire(minuscules, pos);
        if (c && est_blanc(*c)) {
            blanc_en_attente = true;
            continue;
        }
        // A blank is written only once a visible character follows, and not at the start, so "  A
        // \t b " becomes "a b" without any trimming afterwards.
        if (blanc_en_attente && !sortie.empty()) sortie.push_back(' ');
        blanc_en_attente = false;
        if (c && *c == 0x2019)
            sortie.push_back('\'');
        else
            sortie.append(minuscules, debut, pos - debut);
    }
    return sortie;
}

// `debut` marks the start of the stretch not yet written. For "A", byte 0xFF, "B", reaching 0xFF
// writes "a" and the raw byte, then the last call after the loop writes "b".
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
        // If ICU refuses a stretch it is copied as it is, so no part of the text goes missing.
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
    // The mask takes in every kind of number, so "²" counts like "2". "_" is neither alphabetic
    // nor a number and therefore separates words.
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0;
}

}  // namespace tarvenn::chiffrement
