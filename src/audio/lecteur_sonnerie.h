// The ringtone player the phone core rings with for incoming video calls: a 16-bit mono PCM WAV played in a
// loop on a chosen output (or the default one) until it is stopped or replaced.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvenn::audio {

class LecteurSonnerie {
  public:
    virtual ~LecteurSonnerie() = default;

    // Callers ask first and do nothing more when it answers false.
    virtual bool sonnerie_disponible() = 0;

    // Replaces whatever plays. `sortie` is an output identifier; blank or none means the default output.
    // The bytes are not kept after the call returns: the player holds its own copy of the samples.
    virtual std::expected<void, std::string> jouer_sonnerie(std::span<const std::uint8_t> wav,
                                                            std::optional<std::string_view> sortie) = 0;

    // Stops the ring; nothing happens when none plays.
    virtual void arreter_sonnerie() = 0;
};

}  // namespace tarvenn::audio
