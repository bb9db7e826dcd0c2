// A ringtone player that records what it is asked to play, for the tests of the video ring.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/lecteur_sonnerie.h"

namespace tarvenn::coeur {

class LecteurFactice final : public audio::LecteurSonnerie {
  public:
    struct Lecture {
        std::vector<std::uint8_t> wav;
        std::optional<std::string> sortie;
    };

    bool sonnerie_disponible() override { return disponible; }
    std::expected<void, std::string> jouer_sonnerie(std::span<const std::uint8_t> wav,
                                                    std::optional<std::string_view> sortie) override {
        lectures.push_back({std::vector<std::uint8_t>(wav.begin(), wav.end()),
                            sortie ? std::optional<std::string>(*sortie) : std::nullopt});
        if (echec) return std::unexpected(*echec);
        return {};
    }
    void arreter_sonnerie() override { ++arrets; }

    bool disponible = true;
    std::optional<std::string> echec;
    std::vector<Lecture> lectures;
    int arrets = 0;
};

}  // namespace tarvenn::coeur
