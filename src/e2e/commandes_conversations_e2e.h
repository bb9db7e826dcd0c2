// The interface commands of conversations, messages, history and synchronisation on the personal space.
// Start-up registers them after `enregistrer_commandes_e2e`.
#pragma once

#include "commandes/repartiteur.h"
#include "e2e/etat_e2e.h"

namespace tarvenn::e2e {

void enregistrer_commandes_conversations_e2e(commandes::Repartiteur& repartiteur, EtatE2ePartage e2e);

}  // namespace tarvenn::e2e
