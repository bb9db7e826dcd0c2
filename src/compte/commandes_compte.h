// Account module: its interface commands (account session, lock code, device key, account API
// pass-through, the account's calls) and what start-up must do for them.
//
// Start-up, in this order:
//   1. wrap the system's native services before placing `EtatNatif`:
//        std::make_shared<compte::ServicesAvecCleLogicielle>(services_linux, coffre)   (services_cle.h)
//   2. build the account state with the HTTP engine the phone API shares and the station road of the
//      switch subsystem (or none until it exists), and place it:
//        auto compte = std::make_shared<compte::EtatCompte>(compte::configuration_compte_par_defaut(), http,
//                                                           route_poste);
//        etats.placer(compte);
//   3. once `Coeur` is built, register the wipe hooks in their order (effacement.h):
//        ajouter_rappel_effacement(*coeur, <end-to-end erasure>);
//        ajouter_rappel_effacement(*coeur, rappel_effacer_cle_appareil(etats));
//   4. enregistrer_commandes_compte(repartiteur, coeur, compte).
// The module has no background task.
#pragma once

#include "coeur/coeur.h"
#include "commandes/repartiteur.h"
#include "compte/etat_compte.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace tarvenn::compte {

using cadre::ReponseCommande;

// Registers `v2_session`, `v2_session_etat`, the four `code_app_*`, the four `cle_appareil_*`, `v2_requete`,
// `v2_lire_piece`, `v2_telecharger_export` and the four commands of the account's calls (appels_compte.h).
// The core's state key 'c' is declared by the core's commands.
void enregistrer_commandes_compte(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                  EtatComptePartage compte);

// An asynchronous command of the module: a coroutine that takes the core and the account state as
// parameters, so that nothing it uses lives in a lambda's captures.
using CorpsCompte = asio::awaitable<ReponseCommande> (*)(coeur::CoeurPartage, EtatComptePartage,
                                                         commandes::ContexteCommande, commandes::Arguments);

// Registers each named body with the core and the account state bound to it.
void enregistrer_corps_compte(commandes::Repartiteur& repartiteur, const coeur::CoeurPartage& coeur,
                              const EtatComptePartage& compte,
                              std::initializer_list<std::pair<std::string_view, CorpsCompte>> corps);

// The parts, registered by the function above.
void enregistrer_commandes_session(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                   EtatComptePartage compte);
void enregistrer_commandes_code_app(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                    EtatComptePartage compte);
void enregistrer_commandes_cle_appareil(commandes::Repartiteur& repartiteur);
void enregistrer_commandes_passage(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                   EtatComptePartage compte);

}  // namespace tarvenn::compte
