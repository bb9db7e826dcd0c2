/*
 * Converts bytes to hexadecimal digits and back, two digits for each byte with the high half
 * first.
 */
#include "commun/hex.h"

namespace tarvenn::commun {

namespace {

constexpr std::string_view chiffres = "0123456789abcdef";

// Returns 0 to 15 for a digit of either case and -1 for anything else, a value the decoder can
// test since no digit is negative.
int valeur(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string encoder_hex(std::span<const std::uint8_t> octets) {
    std::string texte;
    texte.reserve(octets.size() * 2);
    for (std::uint8_t o : octets) {
        texte += chiffres[o >> 4];
        texte += chiffres[o & 15];
    }
    return texte;
}

std::string encoder_hex(std::string_view octets) {
    return encoder_hex(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()));
}

std::expected<std::vector<std::uint8_t>, ErreurHex> decoder_hex(std::string_view texte) {
    // Tested before the characters, so "xyz" is reported as an odd length; past this point `i + 1`
    // always lies inside the text.
    if (texte.size() % 2 != 0) return std::unexpected(ErreurHex::longueur_impaire);
    std::vector<std::uint8_t> octets;
    octets.reserve(texte.size() / 2);
    for (std::size_t i = 0; i < texte.size(); i += 2) {
        const int h = valeur(texte[i]);
        const int l = valeur(texte[i + 1]);
        if (h < 0 || l < 0) return std::unexpected(ErreurHex::caractere_invalide);
        // "4F" gives 4 * 16 + 15 = 79; the largest pair, "ff", gives 255 and still fits a byte.
        octets.push_back(static_cast<std::uint8_t>(h * 16 + l));
    }
    return octets;
}

}  // namespace tarvenn::commun
