// Call audio as the recorder handles it: the engine's 16-bit WAV files of one stream read into one list of
// mono samples, the linear resampling that brings two streams to one rate, and the mix-down of channels.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvenn::suivi {

inline constexpr const char* texte_wav_inattendu = "format WAV inattendu (16 bits attendus)";

struct FluxAudio {
    std::vector<std::int16_t> echantillons;
    std::uint32_t frequence = 0;
};

// The files of one stream, in order, joined at the rate of the first file that contributes samples. Files
// that cannot be opened or are not RIFF/WAVE are skipped; a file that is not 16-bit integer PCM fails the
// whole read with "format WAV inattendu (16 bits attendus)". Nothing when no file contributed.
std::expected<std::optional<FluxAudio>, std::string> lire_wav(const std::vector<std::string>& chemins);

// Linear interpolation from `de` Hz to `vers` Hz: length × vers ÷ de samples (integer division), each rounded
// half away from zero and clamped to 16 bits. A copy when the rates are equal or there is no sample.
std::vector<std::int16_t> reechantillonner(std::span<const std::int16_t> echantillons, std::uint32_t de,
                                           std::uint32_t vers);

// Each group of `canaux` consecutive samples becomes their sum divided by `canaux`, toward zero; a last,
// incomplete group is divided by `canaux` as well.
std::vector<std::int16_t> melanger_canaux(std::span<const std::int16_t> echantillons, int canaux);

}  // namespace tarvenn::suivi
