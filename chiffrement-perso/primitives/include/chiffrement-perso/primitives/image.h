// Pictures for screening: PNG or JPEG recognised from their first bytes and decoded to 8-bit grey or RGB
// (alpha dropped, no gamma or orientation applied), the triangle-filter resampler and the grey conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvenn::chiffrement {

// Larger pictures are refused from their header, before any pixel memory is taken.
inline constexpr std::uint64_t pixels_max_image = 50'000'000;

struct Image {
    std::uint32_t largeur = 0;
    std::uint32_t hauteur = 0;
    std::uint32_t canaux = 0;          // 1 (grey) or 3 (RGB)
    std::vector<std::uint8_t> pixels;  // rows top to bottom, `canaux` bytes per pixel
};

// Non-empty, 1 or 3 channels, and as many bytes as its size says. What the functions below accept.
bool image_valide(const Image& image);

// None for anything that is not a whole, well-formed PNG or JPEG within the pixel bound.
std::optional<Image> decoder_image(std::span<const std::uint8_t> octets);

// Separable triangle filter max(0, 1 - |x|), its support widened by the reduction ratio, sample centres at
// (i + 0.5) * ratio, normalised weights; rows first, then columns; rounded to the nearest level at the end.
// None for an invalid source or a zero size asked.
std::optional<Image> redimensionner(const Image& source, std::uint32_t largeur, std::uint32_t hauteur);

// 8-bit luma with the BT.709 weights on the 8-bit values: (2126 R + 7152 G + 722 B) / 10000, truncated.
// None for an invalid source.
std::optional<Image> en_gris(const Image& source);

}  // namespace tarvenn::chiffrement
