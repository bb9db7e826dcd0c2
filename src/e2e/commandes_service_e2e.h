// The interface commands of the end-to-end service that work on an opened space or beside it: backup and
// restore, trust, call keys, screening, report proofs and the picture check.
//
// Start-up registers them after `enregistrer_commandes_e2e`, with what the program provides:
//   enregistrer_commandes_service_e2e(repartiteur, e2e, {confirmation, enregistrer_appareil_maintenant,
//                                                        rafraichir_annuaire_service(),
//                                                        synchronisation_appel_service()});
// The three commands that hand out or use the master key are registered only with a confirmation, the
// restore only with a device registration as well.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "commandes/repartiteur.h"
#include "e2e/cles_appel_e2e.h"
#include "e2e/confiance_e2e.h"
#include "e2e/etat_e2e.h"
#include "e2e/ouverture_e2e.h"

namespace tarvenn::e2e {

// Asks the owner to confirm a sensitive step, with the reason shown; a refusal is its French text.
using ConfirmationE2e = std::function<asio::awaitable<std::expected<void, std::string>>(
    const commandes::ContexteCommande&, std::string raison)>;

// The confirmation asked from a blocking thread: it runs as a task of the runtime, this thread waits.
std::expected<void, std::string> confirmer_depuis_pool(const commandes::ContexteCommande& contexte,
                                                       const ConfirmationE2e& confirmation,
                                                       std::string raison);

struct ServicesCommandesE2e {
    ConfirmationE2e confirmation;
    EnregistrementAppareil enregistrement;
    RafraichirAnnuaire rafraichir_annuaire;      // none: the safety number reads the key book as stored
    SynchronisationAppel synchronisation_appel;  // none: the synchronised call key does no upkeep
};

// The directory refresh and the call-key upkeep (synchronisation pass, catch-up of one conversation) done
// against the service, in the form the commands above take them.
RafraichirAnnuaire rafraichir_annuaire_service();
SynchronisationAppel synchronisation_appel_service();

void enregistrer_commandes_service_e2e(commandes::Repartiteur& repartiteur, EtatE2ePartage e2e,
                                       ServicesCommandesE2e services);

}  // namespace tarvenn::e2e
