// The ringtone player on the sound server: one playback stream fed from a single copy of the samples,
// looped by the server's write requests with no copy and no allocation, closed at once on stop.
#pragma once

#include "audio/lecteur_sonnerie.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvenn::audio {

class LecteurSonneriePulse final : public LecteurSonnerie {
  public:
    // `serveur`: the sound server's address, or none for the session's own server.
    explicit LecteurSonneriePulse(std::optional<std::string> serveur = std::nullopt);
    ~LecteurSonneriePulse() override;

    bool sonnerie_disponible() override { return true; }
    std::expected<void, std::string> jouer_sonnerie(std::span<const std::uint8_t> wav,
                                                    std::optional<std::string_view> sortie) override;
    void arreter_sonnerie() override;

    struct Lecture;

  private:
    const std::optional<std::string> serveur_;
    std::mutex verrou_;
    std::unique_ptr<Lecture> lecture_;  // the running playback, under `verrou_`
};

}  // namespace tarvenn::audio
