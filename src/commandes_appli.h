// The small commands of the application itself: its version and, later, updates and external links.
#pragma once

#include "commandes/repartiteur.h"

namespace tarvenn {

void enregistrer_commandes_appli(commandes::Repartiteur& repartiteur);

}  // namespace tarvenn
