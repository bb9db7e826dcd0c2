// The tone folder the SIP engine plays from: the two ringing files (normal and call-waiting) rewritten when
// the ringing setting changes, and the fixed ringback and busy tones.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvenn::audio {

inline constexpr const char* fichier_sonnerie = "sonnerie.wav";
inline constexpr const char* fichier_signal_attente = "signal-attente.wav";
inline constexpr const char* fichier_retour_appel = "retour-appel.wav";
inline constexpr const char* fichier_occupation = "occupation.wav";

// Writes "sonnerie.wav" then "signal-attente.wav", each replaced atomically, so the engine never reads half a
// file. Stops at the first failure and returns its text.
std::expected<void, std::string> ecrire_sonneries(const std::filesystem::path& dossier,
                                                  std::string_view motif, std::uint8_t volume);

// Writes the default ring (chime, volume 70) only when "sonnerie.wav" is missing, then the ringback and busy
// tones. Stops at the first failure and returns its text.
std::expected<void, std::string> ecrire_tonalites(const std::filesystem::path& dossier);

}  // namespace tarvenn::audio
