/*
 * Reads the system's clocks and suspends coroutines on a timer. Elapsed time comes from the boot
 * clock, which goes on counting during system suspend, and dates come from the real-time clock,
 * which can be set back.
 */
#include "execution/horloge.h"

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <ctime>

#include "execution/horloge_amorcage.h"

namespace tarvenn::execution {

std::optional<uint64_t> lire_horloge_ms(int identifiant_horloge) {
    timespec ts{};
    if (clock_gettime(identifiant_horloge, &ts) != 0 || ts.tv_sec < 0) return std::nullopt;
    // Rounds down: 2 s and 345,678,901 ns give 2345 ms.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
}

HorlogeAmorcage::time_point HorlogeAmorcage::now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

std::optional<uint64_t> HorlogeSysteme::maintenant_monotone_ms() const {
    return lire_horloge_ms(CLOCK_BOOTTIME);
}

int64_t HorlogeSysteme::maintenant_ms() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + static_cast<int64_t>(ts.tv_nsec) / 1'000'000;
}

asio::awaitable<FinAttente> HorlogeSysteme::dormir(std::chrono::milliseconds duree) {
    // A zero or negative duration ends at once, without creating a timer.
    if (duree <= std::chrono::milliseconds::zero()) co_return FinAttente::terminee;
    MinuterieAmorcage minuterie(co_await asio::this_coro::executor, duree);
    asio::error_code erreur;
    // The redirected error keeps a cancelled wait from throwing, so it can be returned as a value.
    co_await minuterie.async_wait(asio::redirect_error(asio::use_awaitable, erreur));
    co_return erreur ? FinAttente::annulee : FinAttente::terminee;
}

}  // namespace tarvenn::execution
