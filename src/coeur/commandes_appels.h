// The interface commands that place and control calls, transfer them, join them in a conference, take
// parked calls back, and serve the call history and the caller-name cache.
#pragma once

#include "coeur/coeur.h"
#include "commandes/repartiteur.h"

namespace tarvenn::coeur {

// Registers the call, transfer, conference, parked-call, history and name-cache commands on the dispatcher.
void enregistrer_commandes_appels(commandes::Repartiteur& repartiteur, CoeurPartage coeur);

}  // namespace tarvenn::coeur
