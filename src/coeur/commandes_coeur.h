// The interface commands the phone core answers itself: `etat`, the whole snapshot, registered on the
// dispatcher together with the presence of the core state.
#pragma once

#include "coeur/coeur.h"
#include "commandes/repartiteur.h"

namespace tarvenn::coeur {

// Registers the core's commands and tells the dispatcher that the core is placed.
void enregistrer_commandes_coeur(commandes::Repartiteur& repartiteur, CoeurPartage coeur);

}  // namespace tarvenn::coeur
