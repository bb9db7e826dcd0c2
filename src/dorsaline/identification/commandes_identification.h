// The interface commands of caller identification, client cards, threads and notes, registered on the
// dispatcher in one call.
#pragma once

#include "coeur/coeur.h"
#include "commandes/repartiteur.h"
#include "dorsaline/identification/api_identification.h"
#include "dorsaline/requete_relais.h"

namespace tarvenn::dorsaline {

// Registers `contact`, `enregistrer_cle_identification`, `tester_identification`, `rafraichir_annuaire`,
// `rechercher_clients`, `fiche`, `fiche_client`, `fil_conversation`, `envoyer_note`,
// `ouvrir_fiche_appelant` and `ouvrir_echange_appelant`.
void enregistrer_commandes_identification(commandes::Repartiteur& repartiteur, coeur::CoeurPartage c,
                                          ClientIdentificationPartage identification, ClientRelais relais);

}  // namespace tarvenn::dorsaline
