// The interface commands of the switch's phone API, registered on the dispatcher in one call.
#pragma once

#include "commandes/repartiteur.h"
#include "standard/client_standard.h"

namespace tarvenn::standard {

// The shared phone-API client of the program: the core, the HTTP engine, the configuration (the compiled-in
// one in the product) and the services around it (the plain defaults when none are given).
ClientStandardPartage creer_client_standard(
    coeur::CoeurPartage coeur, std::shared_ptr<execution::http::MoteurHttp> http,
    ConfigurationStandard configuration = configuration_standard_compilee(),
    ServicesStandardPartages services = nullptr);

// Registers `api_poste`, the call commands (`fiche_appelant`, `client_appelant`, `repondre_client`,
// `conference_ajouter`, `conference_annuler`, `parquer`, `parcage`), `appairer_poste`, `lignes_poste`,
// `basculer_ligne_poste`, `transfert_aveugle`, `transfert_assiste_finir` and `oublier_compte_standard`.
// (`ne_pas_deranger` and `renvoi_mobile` belong to the shell's settings commands, which hand the comfort
// settings to the switch through their services.)
void enregistrer_commandes_standard(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                    ClientStandardPartage client);

}  // namespace tarvenn::standard
