// A std::chrono clock on CLOCK_BOOTTIME and the Asio timer that waits on it, so sleeps count suspended time.
// The kernel timer Asio arms does not count suspend: waits are cut in short slices and the clock checked
// again.
#pragma once

#include <asio/basic_waitable_timer.hpp>
#include <asio/wait_traits.hpp>
#include <chrono>

namespace tarvenn::execution {

struct HorlogeDemarrage {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<HorlogeDemarrage>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

// Longest single wait of the reactor for a boot-time deadline: how late a sleep may end after a resume.
inline constexpr std::chrono::seconds tranche_attente_demarrage{5};

struct AttenteDemarrage {
    static HorlogeDemarrage::duration to_wait_duration(const HorlogeDemarrage::duration& d) {
        return d < tranche_attente_demarrage ? d : HorlogeDemarrage::duration(tranche_attente_demarrage);
    }
    static HorlogeDemarrage::duration to_wait_duration(const HorlogeDemarrage::time_point& t) {
        return to_wait_duration(t - HorlogeDemarrage::now());
    }
};

using MinuterieDemarrage = asio::basic_waitable_timer<HorlogeDemarrage, AttenteDemarrage>;

}  // namespace tarvenn::execution
