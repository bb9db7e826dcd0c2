// How the native commands reach the windows with an event, and the clock their background tasks sleep on:
// both taken from the application state, so tests give their own.
#pragma once

#include "cadre/etats.h"
#include "cadre/porte_commandes.h"
#include "execution/horloge.h"

#include <functional>
#include <memory>
#include <string>

namespace tarvenn::natif {

// Placed by start-up: sends an event (name, JSON payload) to the windows that have the bridge.
struct EmissionNatif {
    std::function<void(const std::string& nom, const commun::Json& donnees)> emettre;
};

// Sends the event when an emitter is placed; a failure to send is ignored.
void emettre_natif(const cadre::EtatsApplication& etats, const std::string& nom, const commun::Json& donnees);

// The clock placed in the application state, else the system's.
std::shared_ptr<execution::Horloge> horloge_natif(const cadre::EtatsApplication& etats);

}  // namespace tarvenn::natif
