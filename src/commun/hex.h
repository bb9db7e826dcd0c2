// Hexadecimal form of byte strings: written in lower case, read in either case from an even number of
// digits, anything else refused.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::commun {

enum class ErreurHex {
    longueur_impaire,
    caractere_invalide,
};

std::string encoder_hex(std::span<const std::uint8_t> octets);
std::string encoder_hex(std::string_view octets);

std::expected<std::vector<std::uint8_t>, ErreurHex> decoder_hex(std::string_view texte);

}  // namespace tarvenn::commun
