// A ringtone player with no sound device: nothing to play, nothing asked of it fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/lecteur_sonnerie.h"

namespace tarvenn::fakes {

class SonnerieMuette final : public audio::LecteurSonnerie {
  public:
    bool sonnerie_disponible() override { return false; }
    std::expected<void, std::string> jouer_sonnerie(std::span<const std::uint8_t>,
                                                    std::optional<std::string_view>) override {
        return {};
    }
    void arreter_sonnerie() override {}
};

}  // namespace tarvenn::fakes
