// The small commands of the application itself: its version, updates, external links and permissions; and
// the dispatcher of every interface command, shared by the windows and banc.
#pragma once

#include <memory>

#include "cadre/etats.h"
#include "commandes/repartiteur.h"
#include "execution/runtime.h"

namespace tarvenn {

void enregistrer_commandes_appli(commandes::Repartiteur& repartiteur);

// Places the holder of the system's native services (owner confirmation, Downloads, …).
void placer_etats_natifs(cadre::EtatsApplication& etats);

// The dispatcher of every interface command with the bodies built so far, shared by the windows and banc.
std::shared_ptr<commandes::Repartiteur> creer_repartiteur(std::shared_ptr<cadre::EtatsApplication> etats,
                                                          execution::Runtime& runtime);

}  // namespace tarvenn
