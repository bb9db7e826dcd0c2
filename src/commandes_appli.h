// The small commands of the application itself: its version, updates, external links and permissions.
#pragma once

#include "commandes/repartiteur.h"

namespace tarvenn {

void enregistrer_commandes_appli(commandes::Repartiteur& repartiteur);

}  // namespace tarvenn
