// Supervision of the switch's SIP flow, one step per second: a probe of the flow while switch calls ring, at
// rest every 30 s, and after a call that closed before ringing; an unanswered probe leads to re-registration
// over fresh connections (once at rest, twice while calls ring).
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "coeur/coeur.h"

namespace tarvenn::supervision {

void surveiller_flux_etape(coeur::Coeur& c);

// Re-registers over fresh connections and leaves the supervision idle.
asio::awaitable<void> surveiller_flux_sip(coeur::CoeurPartage c, std::string raison,
                                          std::shared_ptr<moteur::MoteurSip> moteur);

}  // namespace tarvenn::supervision
