// The station watchdog: every 15 s it compares the engine's view of the switch registration with the
// switch's presence board, and forces a new registration, with growing pauses, while the switch sees the
// station offline although the engine believes it registered.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>

#include "coeur/coeur.h"
#include "standard/client_standard.h"

namespace tarvenn::postes {

inline constexpr std::chrono::milliseconds pause_veille{15'000};

// The pause after the `essais`-th forced registration of a series: 1, 2, 4, 8, 16, then 30 s.
std::chrono::milliseconds pause_apres_essai(uint32_t essais);

// Forces a new registration of the switch account (never while a call is open): state `inscription`, the
// instant noted, the snapshot published, then the account removed and added again when the engine runs.
void forcer_reinscription(coeur::Coeur& c);

// The watchdog task, started once at setup; it ends only when its wait is cancelled.
asio::awaitable<void> surveiller_poste(standard::ClientStandardPartage s);

}  // namespace tarvenn::postes
