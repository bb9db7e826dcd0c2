// The FLAC form of a recorded call: two channels of 16-bit samples encoded into memory with fixed blocks of
// 4096 samples; the stream header is rewritten at the end, so its totals and MD5 signature are right.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tarvenn::suivi {

inline constexpr std::uint32_t taille_bloc_flac = 4096;

// Frame k is (gauche[k], droite[k]); the shorter channel is padded with silence. The error is the encoder's
// state text.
std::expected<std::vector<std::uint8_t>, std::string> encoder_flac_stereo(
    std::span<const std::int16_t> gauche, std::span<const std::int16_t> droite, std::uint32_t frequence);

}  // namespace tarvenn::suivi
