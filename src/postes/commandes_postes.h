// The stations commands: the station's status, the occupants list, occupant sign-in and release, a missed
// account call.
#pragma once

#include "coeur/coeur.h"
#include "commandes/repartiteur.h"
#include "standard/client_standard.h"

namespace tarvenn::postes {

// Registers `regler_statut`, `occupants`, `identifier_occupant`, `changer_occupant` and
// `appel_compte_manque`.
void enregistrer_commandes_postes(commandes::Repartiteur& r, coeur::CoeurPartage c,
                                  standard::ClientStandardPartage s);

}  // namespace tarvenn::postes
