// Call supervision: every second, the time-based decisions on calls (silent calls ended after 30 s, held-back
// closes and unstarted attended transfers after 2.5 s, ended calls dropped 6 s after their end, the end of
// the do-not-disturb pause, a deferred engine restart) and the switch's SIP-flow probes; every 3 s the
// engine's statistics of established calls; every 60 s the ringing files.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>

#include "coeur/coeur.h"
#include "suivi/liens_suivi.h"

namespace tarvenn::suivi {

inline constexpr std::int64_t silence_max_s = 30;
inline constexpr std::int64_t delai_fermeture_ms = 2500;
inline constexpr std::int64_t retrait_appel_s = 6;
// A tick due this long ago, or a wall clock that moved this much further than the monotonic one between two
// ticks, means that the program was not running (stopped, or the machine asleep) or that the system time
// jumped: the silence of the answered calls counts again from then, and the missed ticks are not caught up.
inline constexpr std::int64_t interruption_ms = 5000;

// Background task started once at setup, for the life of the application: the first tick at once, then one
// every second of the core's clock (late ticks are caught up one after the other, unless the program was
// not running: see `interruption_ms`). Never ends.
asio::awaitable<void> surveiller_appels(coeur::CoeurPartage c, std::shared_ptr<const LiensSuivi> liens);

// One tick; `compteur` is the tick's number, counted from 1.
void tic_surveillance(coeur::Coeur& c, const LiensSuivi& liens, std::uint64_t compteur);

}  // namespace tarvenn::suivi
