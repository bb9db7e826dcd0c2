// The periodic refresh of the server-side data: every 900 s, the shared station's occupants, the
// practice-management status, the switch directory, the firm's members, the station's presence and the
// comfort settings, in that order, each awaited and its failure ignored.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>

#include "coeur/coeur.h"
#include "suivi/liens_suivi.h"

namespace tarvenn::suivi {

inline constexpr std::chrono::seconds periode_rafraichissement{900};

// Background task started once at setup, for the life of the application: runs the steps of `liens` (the
// first round at once), then sleeps 900 s on the core's clock. Never ends.
asio::awaitable<void> rafraichir_periodiquement(coeur::CoeurPartage c,
                                                std::shared_ptr<const LiensSuivi> liens);

}  // namespace tarvenn::suivi
