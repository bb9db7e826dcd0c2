// Base64 in its standard and URL-safe alphabets, with or without padding, and a strict decoder that refuses
// foreign characters, misplaced or missing padding and non-zero bits after the last byte.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::commun {

enum class AlphabetBase64 {
    standard,  // A–Z a–z 0–9 + /
    url,       // A–Z a–z 0–9 - _
};

enum class Remplissage {
    avec,  // "=" up to a multiple of 4 characters
    sans,
};

enum class RemplissageLu {
    obligatoire,  // the text must carry the padding
    interdit,     // the text must not carry any "="
    indifferent,  // either, but padding that is there must be complete
};

enum class ErreurBase64 {
    caractere_invalide,    // outside the alphabet (white space included), or "=" elsewhere than at the end
    remplissage_invalide,  // padding missing, forbidden or of the wrong length
    longueur_invalide,     // a single character left over in the last group
    bits_residuels,        // the last character carries bits beyond the data (non-canonical text)
};

std::string encoder_base64(std::span<const std::uint8_t> octets,
                           AlphabetBase64 alphabet = AlphabetBase64::standard,
                           Remplissage remplissage = Remplissage::avec);
std::string encoder_base64(std::string_view octets, AlphabetBase64 alphabet = AlphabetBase64::standard,
                           Remplissage remplissage = Remplissage::avec);

std::expected<std::vector<std::uint8_t>, ErreurBase64> decoder_base64(
    std::string_view texte, AlphabetBase64 alphabet = AlphabetBase64::standard,
    RemplissageLu remplissage = RemplissageLu::obligatoire);

}  // namespace tarvenn::commun
