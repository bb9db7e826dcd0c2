// The stations commands: the station's status, the occupants list, occupant sign-in and release.
#pragma once

#include "coeur/coeur.h"
#include "commandes/repartiteur.h"
#include "standard/client_standard.h"

namespace tarvenn::postes {

// Registers `regler_statut`, `occupants`, `identifier_occupant` and `changer_occupant`.
void enregistrer_commandes_postes(commandes::Repartiteur& r, coeur::CoeurPartage c,
                                  standard::ClientStandardPartage s);

}  // namespace tarvenn::postes
