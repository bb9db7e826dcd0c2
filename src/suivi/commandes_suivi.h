// The interface commands of this module: the outside SIP account (`enregistrer_compte_sip`,
// `oublier_compte_sip`).
#pragma once

#include <memory>

#include "coeur/coeur.h"
#include "commandes/repartiteur.h"
#include "suivi/liens_suivi.h"

namespace tarvenn::suivi {

// Registers the two commands on the dispatcher; they act on `coeur` and reach the supervisor through `liens`.
void enregistrer_commandes_suivi(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                 std::shared_ptr<const LiensSuivi> liens);

}  // namespace tarvenn::suivi
