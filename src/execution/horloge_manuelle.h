// The tests' clock: time stands still until the test advances it, and sleepers wake without any real waiting.
// A test starts its coroutines, waits for them to be asleep (`attendre_dormeurs`), then calls `avancer`.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "execution/attentes.h"
#include "execution/horloge.h"

namespace tarvenn::execution {

class HorlogeManuelle final : public Horloge {
  public:
    explicit HorlogeManuelle(uint64_t monotone_ms = 1'000'000, int64_t mur_ms = 1'700'000'000'000);
    // Pending sleepers end as cancelled.
    ~HorlogeManuelle() override;
    HorlogeManuelle(const HorlogeManuelle&) = delete;
    HorlogeManuelle& operator=(const HorlogeManuelle&) = delete;

    std::optional<uint64_t> maintenant_monotone_ms() const override;
    int64_t maintenant_ms() const override;
    asio::awaitable<FinAttente> dormir(std::chrono::milliseconds duree) override;

    // Moves both clocks forward by `ms`; every sleeper whose deadline is reached wakes, in deadline order
    // (then in the order they fell asleep). A task that sleeps again once woken counts from the new time.
    // Returns how many woke.
    std::size_t avancer(uint64_t ms);

    // Sets the wall clock alone (a jump of the system time); sleepers do not notice.
    void regler_mur(int64_t mur_ms);

    // Makes the monotonic clock unreadable (none) or readable again.
    void rendre_monotone_illisible(bool illisible);

    std::size_t nombre_dormeurs() const;

    // Blocks the test until at least `n` coroutines sleep on this clock; false if they do not within
    // `limite`.
    bool attendre_dormeurs(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(10)) const;

  private:
    std::shared_ptr<detail::Attentes> dormeurs_;
    // Guarded by the sleepers' lock.
    uint64_t monotone_ms_;
    int64_t mur_ms_;
    bool illisible_ = false;
};

}  // namespace tarvenn::execution
