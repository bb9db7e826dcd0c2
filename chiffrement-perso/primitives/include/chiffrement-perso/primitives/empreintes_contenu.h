// The fingerprints a sent message carries for screening: a 64-bit perceptual hash of its picture and the
// identifiers of its links, at most eight entries, the picture first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chiffrement-perso/primitives/image.h"

namespace tarvenn::chiffrement {

inline constexpr std::size_t empreintes_max = 8;

struct EntreeEmpreinte {
    std::string type;    // "image" or "lien"
    std::string valeur;  // 16 hexadecimal digits, or a link identifier
    bool operator==(const EntreeEmpreinte&) const = default;
};

// 16 lower-case hexadecimal digits: DCT of the 32 × 32 grey picture, bit 63 − k set when the coefficient
// k = 8u + v (k from 1 to 63) is above the median of those 63 coefficients. None for an invalid picture.
std::optional<std::string> hachage_perceptuel(const Image& image);

// The same from encoded bytes; none when they do not decode.
std::optional<std::string> hachage_perceptuel_octets(std::span<const std::uint8_t> octets);

// Empty when `actif` is false (nothing is decoded then). A picture that does not decode adds nothing.
std::vector<EntreeEmpreinte> empreintes_contenu(bool actif, std::string_view texte,
                                                std::optional<std::span<const std::uint8_t>> image);

}  // namespace tarvenn::chiffrement
