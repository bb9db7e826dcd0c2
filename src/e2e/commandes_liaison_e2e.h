// The interface commands that add a device to an account (the joining side and the approving side) and
// cancel a pending replacement of the master key.
//
// Start-up registers them beside the other end-to-end commands:
//   enregistrer_commandes_liaison_e2e(repartiteur, e2e, confirmation, enregistrer_appareil_maintenant);
// The approval, which hands the master key out, is registered only with a confirmation; the waiting
// command only with a device registration.
#pragma once

#include "commandes/repartiteur.h"
#include "e2e/commandes_service_e2e.h"
#include "e2e/etat_e2e.h"
#include "e2e/ouverture_e2e.h"

namespace tarvenn::e2e {

void enregistrer_commandes_liaison_e2e(commandes::Repartiteur& repartiteur, EtatE2ePartage e2e,
                                       ConfirmationE2e confirmation, EnregistrementAppareil enregistrement);

}  // namespace tarvenn::e2e
