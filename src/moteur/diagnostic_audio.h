// The engine's audio statistics of one call, read from its answer to "audio_debug". The engine's text is read
// here, and nowhere else: the program's call follow-up acts on the reading.
#pragma once

#include <optional>
#include <string_view>

namespace tarvenn::moteur {

// One statistics reading of one call.
struct ReleveAudio {
    double lost = 0;
    double jitter = 0;
    double rtt = 0;  // 0 when the text gives none
    double recus = 0;
    std::optional<double> seq_put;
    bool operator==(const ReleveAudio&) const = default;
};

// The member line (first line starting "member " once its leading white space is dropped) gives lost,
// Jitter and RTT; the next line gives rcvd; the first line starting "seq_put=" gives seq_put. None when a
// required number is missing.
std::optional<ReleveAudio> lire_diagnostic_audio(std::string_view texte);

}  // namespace tarvenn::moteur
