// The clock every wait and every "now" of the program goes through, so tests can replace time itself.
// `HorlogeSysteme` reads the system clocks and sleeps on Asio timers; `HorlogeManuelle` is the tests' clock.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>

#include "execution/fin_attente.h"

namespace tarvenn::execution {

class Horloge {
  public:
    virtual ~Horloge() = default;

    // Milliseconds of the boot-time clock (it keeps counting during suspend); none when it cannot be read.
    virtual std::optional<uint64_t> maintenant_monotone_ms() const = 0;

    // Milliseconds since 1970-01-01T00:00:00 UTC, truncated.
    virtual int64_t maintenant_ms() const = 0;

    // Sleeps for `duree` of the boot-time clock. Asio cancellation of the calling coroutine ends the sleep at
    // once with `FinAttente::annulee`; a duration of zero or less ends at once with `terminee`.
    virtual asio::awaitable<FinAttente> dormir(std::chrono::milliseconds duree) = 0;
};

class HorlogeSysteme final : public Horloge {
  public:
    std::optional<uint64_t> maintenant_monotone_ms() const override;
    int64_t maintenant_ms() const override;
    asio::awaitable<FinAttente> dormir(std::chrono::milliseconds duree) override;
};

// Milliseconds of a clock read with clock_gettime, the way `Horloge` counts them: seconds × 1000 + ns ÷ 10⁶,
// none when the clock cannot be read or gives a negative second count.
std::optional<uint64_t> lire_horloge_ms(int identifiant_horloge);

}  // namespace tarvenn::execution
