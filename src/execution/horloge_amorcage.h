// A std::chrono clock on CLOCK_BOOTTIME and the Asio timer that waits on it, so sleeps count suspended time.
// The kernel timer Asio arms does not count suspend: waits are cut in short slices and the clock checked
// again.
#pragma once

#include <asio/basic_waitable_timer.hpp>
#include <asio/wait_traits.hpp>
#include <chrono>

namespace tarvenn::execution {

struct HorlogeAmorcage {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<HorlogeAmorcage>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

// Longest single wait of the reactor for a boot-time deadline: how late a sleep may end after a resume.
inline constexpr std::chrono::seconds tranche_attente_amorcage{5};

struct AttenteAmorcage {
    static HorlogeAmorcage::duration to_wait_duration(const HorlogeAmorcage::duration& d) {
        return d < tranche_attente_amorcage ? d : HorlogeAmorcage::duration(tranche_attente_amorcage);
    }
    static HorlogeAmorcage::duration to_wait_duration(const HorlogeAmorcage::time_point& t) {
        return to_wait_duration(t - HorlogeAmorcage::now());
    }
};

using MinuterieAmorcage = asio::basic_waitable_timer<HorlogeAmorcage, AttenteAmorcage>;

}  // namespace tarvenn::execution
