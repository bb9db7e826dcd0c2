// The interface commands of the end-to-end service built so far (opening, local erase), the glue that
// reads the application's account session for them, and what start-up must do.
//
// Start-up:
//   1. build the state on `<data>/e2e` with the application's vault and, when it exists already, the HTTP
//      engine the other services share (without one, the first connection makes its own):
//        auto e2e = std::make_shared<e2e::EtatE2e>(dossier / "e2e", coffre, e2e::TransportE2e{http, {}});
//   2. register the wipe hook: [e2e] { return e2e->effacer_local(); }
//   3. once the account state exists:
//        enregistrer_commandes_e2e(repartiteur, e2e, compte, e2e::enregistrer_appareil_maintenant);
//      (enregistrement_appareil.h).
// The module has no background task.
#pragma once

#include "commandes/repartiteur.h"
#include "compte/etat_compte.h"
#include "e2e/etat_e2e.h"
#include "e2e/ouverture_e2e.h"

namespace tarvenn::e2e {

// The base, token and account of the application's account session: the base of the account API from
// the account configuration, the token and the account from the vault item of the account session.
SessionCompte session_compte(Coffre& coffre, const compte::ConfigurationCompte& configuration);

// Declares the state key 'e' and registers `e2e_effacer_local`; `e2e_ouvrir` and `e2e_ouvrir_session` are
// registered only with a device registration to run for an account's first device.
void enregistrer_commandes_e2e(commandes::Repartiteur& repartiteur, EtatE2ePartage e2e,
                               compte::EtatComptePartage compte, EnregistrementAppareil enregistrement = {});

}  // namespace tarvenn::e2e
