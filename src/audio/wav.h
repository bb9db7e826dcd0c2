// The 16-bit PCM WAV form of the program's own sounds, and the reader the ringtone player accepts.
// Writing always gives the 44-byte mono 8000 Hz header; reading walks the RIFF chunks of any input.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tarvenn::audio {

inline constexpr std::uint32_t frequence_tonalites = 8000;

// The 44-byte header of a mono 16-bit 8000 Hz file followed by the samples, little-endian.
std::vector<std::uint8_t> construire_wav(std::span<const std::int16_t> echantillons);

// Samples of a 16-bit mono PCM file, as found in its "data" chunk.
struct SonPcm {
    std::uint32_t frequence = 0;
    std::span<const std::uint8_t> echantillons;  // little-endian 16-bit, even length, inside the input
};

inline constexpr const char* texte_sonnerie_illisible = "sonnerie illisible";

// Accepts only 16-bit mono PCM with a non-zero rate and at least one sample; anything else is
// "sonnerie illisible". The last "fmt " and "data" chunks count; a "data" chunk running past the end is
// clipped to what is there, and an odd byte count drops the last byte.
std::expected<SonPcm, std::string> analyser_wav(std::span<const std::uint8_t> octets);

}  // namespace tarvenn::audio
