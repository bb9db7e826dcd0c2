/*
 * Decodes UTF-8 one scalar value at a time and builds checking, repair, counting, trimming and
 * cutting on that walk. lire_scalaire is the one decoder: callers hand it a position and it moves
 * that forward by at least one byte, so their loops end even on broken input. The views returned
 * by the trimming and cutting functions point into the caller's bytes and last no longer than
 * these. Percent-decoding rebuilds raw bytes first and looks at the UTF-8 afterwards, because one
 * character may be spread over several escapes.
 */
#include "commun/texte.h"

namespace tarvenn::commun {

namespace {

bool est_suite(unsigned char o) {
    return (o & 0xC0) == 0x80;
}

// -1 marks a character that is no hexadecimal digit; the percent decoder then leaves the "%" as
// text.
int valeur_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// `pos` must be below texte.size(), since the first byte is read unchecked. Example: E2 82 AC
// gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC, and `pos` moves by
// 3.
std::optional<char32_t> lire_scalaire(std::string_view texte, std::size_t& pos) {
    const auto o0 = static_cast<unsigned char>(texte[pos]);
    if (o0 < 0x80) {
        ++pos;
        return o0;
    }
    // Lead byte: number of continuation bytes and the allowed range of the second byte (Unicode table 3-7).
    int suite = 0;
    unsigned char min2 = 0x80, max2 = 0xBF;
    char32_t valeur = 0;
    // C0 and C1 fall through to the error branch: they could only begin overlong forms of ASCII.
    if (o0 >= 0xC2 && o0 <= 0xDF) {
        suite = 1;
        valeur = o0 & 0x1F;
    } else if (o0 >= 0xE0 && o0 <= 0xEF) {
        suite = 2;
        valeur = o0 & 0x0F;
        // After E0, a second byte below A0 would be an overlong form of a value under U+0800;
        // after ED, one above 9F would give a surrogate.
        if (o0 == 0xE0) min2 = 0xA0;
        if (o0 == 0xED) max2 = 0x9F;
    } else if (o0 >= 0xF0 && o0 <= 0xF4) {
        suite = 3;
        valeur = o0 & 0x07;
        // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
        if (o0 == 0xF0) min2 = 0x90;
        if (o0 == 0xF4) max2 = 0x8F;
    } else {
        ++pos;
        return std::nullopt;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < suite; ++k, ++i) {
        if (i >= texte.size()) {
            pos = i;
            return std::nullopt;
        }
        const auto o = static_cast<unsigned char>(texte[i]);
        const bool bon = k == 0 ? (o >= min2 && o <= max2) : est_suite(o);
        if (!bon) {
            // The byte that does not fit is left unread, as it may start the next character: in E2
            // 82 41, `pos` stops on 41 and the "A" survives.
            pos = i;
            return std::nullopt;
        }
        valeur = (valeur << 6) | (o & 0x3F);
    }
    pos = i;
    return valeur;
}

void ajouter_utf8(std::string& sortie, char32_t c) {
    // Replaced before the length is chosen, so that U+FFFD goes through the three-byte branch.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = caractere_remplacement;
    if (c < 0x80) {
        sortie.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        sortie.push_back(static_cast<char>(0xC0 | (c >> 6)));
        sortie.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        sortie.push_back(static_cast<char>(0xE0 | (c >> 12)));
        sortie.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        sortie.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        sortie.push_back(static_cast<char>(0xF0 | (c >> 18)));
        sortie.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        sortie.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        sortie.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool est_utf8_valide(std::string_view texte) {
    for (std::size_t i = 0; i < texte.size();) {
        if (!lire_scalaire(texte, i)) return false;
    }
    return true;
}

std::string utf8_avec_remplacement(std::string_view octets) {
    std::string sortie;
    // A first estimate only: one bad byte grows to the three bytes of U+FFFD.
    sortie.reserve(octets.size());
    for (std::size_t i = 0; i < octets.size();) {
        const std::size_t debut = i;
        if (lire_scalaire(octets, i)) {
            sortie.append(octets.substr(debut, i - debut));
        } else {
            ajouter_utf8(sortie, caractere_remplacement);
        }
    }
    return sortie;
}

// An ill-formed sequence counts as one, the same as after utf8_avec_remplacement.
std::size_t compter_scalaires(std::string_view texte) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < texte.size(); ++n)
        lire_scalaire(texte, i);
    return n;
}

bool est_espace_blanc(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // These eleven and the fourteen cases above make up the 25 characters.
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool est_controle(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool est_controle_bidi(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::string_view rogner_debut(std::string_view texte) {
    std::size_t i = 0;
    while (i < texte.size()) {
        std::size_t suivant = i;
        const auto c = lire_scalaire(texte, suivant);
        if (!c || !est_espace_blanc(*c)) break;
        i = suivant;
    }
    return texte.substr(i);
}

std::string_view rogner_fin(std::string_view texte) {
    // Walk forward, remembering where the last non-white-space scalar (or invalid byte run) ends.
    std::size_t fin = 0;
    for (std::size_t i = 0; i < texte.size();) {
        const auto c = lire_scalaire(texte, i);
        if (!c || !est_espace_blanc(*c)) fin = i;
    }
    // `fin` is still 0 when the text is all white space, which gives an empty view.
    return texte.substr(0, fin);
}

std::string_view rogner(std::string_view texte) {
    return rogner_fin(rogner_debut(texte));
}

std::string_view couper_scalaires(std::string_view texte, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < texte.size(); ++k)
        lire_scalaire(texte, i);
    return texte.substr(0, i);
}

// Example: "aé" is 3 bytes, so a limit of 2 gives "a", as "é" would end at 3.
std::string_view couper_octets(std::string_view texte, std::size_t octets) {
    std::size_t i = 0;
    while (i < texte.size()) {
        std::size_t suivant = i;
        lire_scalaire(texte, suivant);
        if (suivant > octets) break;
        i = suivant;
    }
    return texte.substr(0, i);
}

bool contient_controle_ou_espace(std::string_view texte) {
    for (std::size_t i = 0; i < texte.size();) {
        const auto c = lire_scalaire(texte, i);
        // Invalid bytes count as a hit, so a caller that refuses on true also refuses malformed
        // text.
        if (!c || est_controle(*c) || est_espace_blanc(*c)) return true;
    }
    return false;
}

bool contient_controle(std::string_view texte) {
    for (std::size_t i = 0; i < texte.size();) {
        const auto c = lire_scalaire(texte, i);
        if (!c || est_controle(*c)) return true;
    }
    return false;
}

// One pass, with decoded bytes not read again: "%2541" becomes "%41", not "A".
std::string decoder_pourcent_octets(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (std::size_t i = 0; i < texte.size(); ++i) {
        // Both digits must lie inside the text; a "%4" at the end is copied as it is.
        if (texte[i] == '%' && i + 2 < texte.size()) {
            const int h = valeur_hex(texte[i + 1]);
            const int l = valeur_hex(texte[i + 2]);
            if (h >= 0 && l >= 0) {
                sortie.push_back(static_cast<char>(h * 16 + l));
                i += 2;
                continue;
            }
        }
        sortie.push_back(texte[i]);
    }
    return sortie;
}

std::expected<std::string, ErreurTexte> decoder_pourcent(std::string_view texte) {
    std::string octets = decoder_pourcent_octets(texte);
    if (!est_utf8_valide(octets)) return std::unexpected(ErreurTexte::utf8_invalide);
    return octets;
}

std::string decoder_pourcent_avec_remplacement(std::string_view texte) {
    return utf8_avec_remplacement(decoder_pourcent_octets(texte));
}

std::string minuscules_ascii(std::string_view texte) {
    std::string sortie(texte);
    for (char& c : sortie) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return sortie;
}

}  // namespace tarvenn::commun
