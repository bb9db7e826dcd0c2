/*
 * Turns bytes into base64 text and back with tables built at compile time: a string of 64 symbols
 * per alphabet for writing, and its inverse, indexed by byte value, for reading. The encoder takes
 * three bytes at a time and finishes with a shorter group for what is left. The decoder first
 * checks characters, length and padding, in that order, and only then produces bytes, so the first
 * failing check decides the error returned.
 */
#include "commun/base64.h"

#include <array>

namespace tarvenn::commun {

namespace {

constexpr std::string_view symboles_standard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view symboles_url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps each byte value to its symbol's rank, 0 to 63, or to -1 when it is no symbol. The -1 fill
// must come first, since a zero would read as 'A'. '=' stays at -1 too.
constexpr std::array<std::int8_t, 256> table_inverse(std::string_view symboles) {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (std::size_t i = 0; i < symboles.size(); ++i)
        t[static_cast<unsigned char>(symboles[i])] = static_cast<std::int8_t>(i);
    return t;
}

constexpr auto inverse_standard = table_inverse(symboles_standard);
constexpr auto inverse_url = table_inverse(symboles_url);

}  // namespace

std::string encoder_base64(std::span<const std::uint8_t> octets, AlphabetBase64 alphabet,
                           Remplissage remplissage) {
    const std::string_view s = alphabet == AlphabetBase64::standard ? symboles_standard : symboles_url;
    std::string texte;
    texte.reserve((octets.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Three bytes make 24 bits, read as four ranks of 6 bits: "Man" is 0x4D616E, ranks 19, 22, 5
    // and 46, hence "TWFu".
    for (; i + 3 <= octets.size(); i += 3) {
        const std::uint32_t n = (octets[i] << 16) | (octets[i + 1] << 8) | octets[i + 2];
        texte += s[n >> 18];
        texte += s[(n >> 12) & 63];
        texte += s[(n >> 6) & 63];
        texte += s[n & 63];
    }
    const std::size_t reste = octets.size() - i;
    // The missing low bits are left at zero, which the decoder requires: "M" gives ranks 19 and
    // 16, so "TQ==", or "TQ" without padding.
    if (reste == 1) {
        const std::uint32_t n = octets[i] << 16;
        texte += s[n >> 18];
        texte += s[(n >> 12) & 63];
        if (remplissage == Remplissage::avec) texte += "==";
    } else if (reste == 2) {
        const std::uint32_t n = (octets[i] << 16) | (octets[i + 1] << 8);
        texte += s[n >> 18];
        texte += s[(n >> 12) & 63];
        texte += s[(n >> 6) & 63];
        if (remplissage == Remplissage::avec) texte += '=';
    }
    return texte;
}

std::string encoder_base64(std::string_view octets, AlphabetBase64 alphabet, Remplissage remplissage) {
    return encoder_base64(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()),
        alphabet, remplissage);
}

std::expected<std::vector<std::uint8_t>, ErreurBase64> decoder_base64(std::string_view texte,
                                                                      AlphabetBase64 alphabet,
                                                                      RemplissageLu remplissage) {
    const auto& inverse = alphabet == AlphabetBase64::standard ? inverse_standard : inverse_url;

    // Padding: only at the end, at most two, and only to complete the last group of four.
    std::size_t remplis = 0;
    while (remplis < texte.size() && texte[texte.size() - 1 - remplis] == '=')
        ++remplis;
    const std::string_view donnees = texte.substr(0, texte.size() - remplis);
    for (char c : donnees) {
        if (inverse[static_cast<unsigned char>(c)] < 0)
            return std::unexpected(ErreurBase64::caractere_invalide);
    }
    // A lone last symbol carries 6 bits, too few for a byte. Two left over give one byte and call
    // for two '='; three give two bytes and call for one.
    const std::size_t reste = donnees.size() % 4;
    if (reste == 1) return std::unexpected(ErreurBase64::longueur_invalide);
    const std::size_t remplis_attendus = reste == 0 ? 0 : 4 - reste;
    if (remplis > 2) return std::unexpected(ErreurBase64::remplissage_invalide);
    switch (remplissage) {
        case RemplissageLu::obligatoire:
            if (remplis != remplis_attendus) return std::unexpected(ErreurBase64::remplissage_invalide);
            break;
        case RemplissageLu::interdit:
            if (remplis != 0) return std::unexpected(ErreurBase64::remplissage_invalide);
            break;
        case RemplissageLu::indifferent:
            if (remplis != 0 && remplis != remplis_attendus)
                return std::unexpected(ErreurBase64::remplissage_invalide);
            break;
    }

    std::vector<std::uint8_t> octets;
    octets.reserve(donnees.size() / 4 * 3 + 2);
    std::uint32_t accumulateur = 0;
    int bits = 0;
    for (char c : donnees) {
        accumulateur =
            (accumulateur << 6) | static_cast<std::uint32_t>(inverse[static_cast<unsigned char>(c)]);
        bits += 6;
        // The bits waiting go 6, 4, 2, 0 over a group of four symbols, so at most one byte comes
        // out per symbol.
        if (bits >= 8) {
            bits -= 8;
            octets.push_back(static_cast<std::uint8_t>(accumulateur >> bits));
            // Clears the bits already written out, so that what remains at the end is only the
            // unused tail.
            accumulateur &= (1u << bits) - 1;
        }
    }
    // "TR==" would give the same byte as "TQ==" but leaves 0001 behind, so it is refused.
    if (accumulateur != 0) return std::unexpected(ErreurBase64::bits_residuels);
    return octets;
}

}  // namespace tarvenn::commun
