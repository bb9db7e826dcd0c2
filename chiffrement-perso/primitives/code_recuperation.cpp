/*
 * Turns a 15-byte secret into 24 characters a person can type and back, and derives a backup key
 * from such a code. Text as typed has to pass through normaliser_code before decoder_code, which
 * takes the canonical form only and refuses lower case, separators and look-alike letters.
 * cle_sauvegarde does that normalisation itself, so it can be given the text as typed.
 */
#include "chiffrement-perso/primitives/code_recuperation.h"

#include <openssl/crypto.h>

#include "commun/bibliotheque_argon2.h"
#include "commun/texte.h"

namespace tarvenn::chiffrement {
namespace {

int valeur_caractere(char c) {
    const auto pos = ALPHABET_CODE.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

}  // namespace

std::optional<std::string> normaliser_code(std::string_view texte) {
    std::string sortie;
    std::size_t pos = 0;
    while (pos < texte.size()) {
        const std::size_t debut = pos;
        const auto c = commun::lire_scalaire(texte, pos);
        // Ill-formed bytes are kept as they are: they can never belong to the alphabet.
        if (!c) {
            sortie.append(texte.substr(debut, pos - debut));
            continue;
        }
        if (*c == U'-' || commun::est_espace_blanc(*c)) continue;
        char32_t v = *c;
        if (v >= U'a' && v <= U'z') v = v - U'a' + U'A';
        if (v == U'I' || v == U'L') v = U'1';
        if (v == U'O') v = U'0';
        if (v == U'U') v = U'V';
        commun::ajouter_utf8(sortie, v);
        // Stopping here keeps the output short however long the input is. The size is in bytes, so
        // a non-ASCII character counts for several, but the alphabet check below refuses it
        // anyway.
        if (sortie.size() > longueur_code) return std::nullopt;
    }
    if (sortie.size() != longueur_code) return std::nullopt;
    for (char c : sortie)
        if (valeur_caractere(c) < 0) return std::nullopt;
    return sortie;
}

std::string encoder_code(std::span<const std::uint8_t, octets_code> octets) {
    std::string code;
    code.reserve(longueur_code);
    // Bits wait here until five are ready, highest first. Bytes FF 00 give 31 ("Z") with three
    // bits kept, then 28 ("W") and 0 ("0") with one bit kept. Fifteen bytes are exactly 24 groups
    // of five, so nothing is left over and no padding is needed.
    std::uint32_t reserve = 0;
    int bits = 0;
    for (std::uint8_t o : octets) {
        reserve = (reserve << 8) | o;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            code.push_back(ALPHABET_CODE[(reserve >> bits) & 0x1F]);
        }
        reserve &= (1u << bits) - 1;
    }
    return code;
}

std::optional<OctetsCode> decoder_code(std::string_view code) {
    if (code.size() != longueur_code) return std::nullopt;
    OctetsCode octets{};
    std::uint32_t reserve = 0;
    int bits = 0;
    std::size_t n = 0;
    for (char c : code) {
        const int v = valeur_caractere(c);
        if (v < 0) return std::nullopt;
        reserve = (reserve << 5) | static_cast<std::uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            // 24 characters carry 120 bits, so n stops at 15 and the write stays inside the array.
            octets[n++] = static_cast<std::uint8_t>(reserve >> bits);
            reserve &= (1u << bits) - 1;
        }
    }
    return octets;
}

std::string grouper_code(std::string_view code) {
    std::string sortie;
    sortie.reserve(code.size() + code.size() / 4);
    for (std::size_t i = 0; i < code.size(); i += 4) {
        if (i > 0) sortie.push_back('-');
        sortie.append(code.substr(i, 4));
    }
    return sortie;
}

ResultatChiffrement<CleSauvegarde> cle_sauvegarde(std::string_view code,
                                                  std::span<const std::uint8_t, taille_sel_sauvegarde> sel,
                                                  const ParametresSauvegarde& couts) {
    auto normalise = normaliser_code(code);
    if (!normalise) return echec(GenreErreur::CodeRecuperationIncorrect);
    CleSauvegarde cle{};
    const int r = commun::argon2id_brut(couts.iterations, couts.memoire_kio, 1, normalise->data(),
                                        normalise->size(), sel.data(), sel.size(), cle.data(), cle.size());
    // The typed secret is wiped before the result is looked at, so that success and failure both
    // clear it.
    OPENSSL_cleanse(normalise->data(), normalise->size());
    if (r != ARGON2_OK) {
        OPENSSL_cleanse(cle.data(), cle.size());
        return echec(GenreErreur::CodeRecuperationIncorrect);
    }
    return cle;
}

}  // namespace tarvenn::chiffrement
