// The interface commands of the station messaging, registered on the dispatcher in one call.
#pragma once

#include "commandes/repartiteur.h"
#include "standard/client_standard.h"

namespace tarvenn::messagerie {

// Registers `envoyer_message`, `marquer_messages_lus`, `prendre_message`, `reagir_message`,
// `modifier_message`, `supprimer_message`, `messagerie`, `fil_affiche`, `messagerie_premier_plan`,
// `oublier_fil_notifie`, `relire_messages`, `regler_presence`, `relire_presence`, `sms_patient`,
// `rappeler_patient`, `envoyer_vocal`, `envoyer_piece`, `lire_piece`, `enregistrer_piece` and `lire_vocal`.
void enregistrer_commandes_messagerie(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                      standard::ClientStandardPartage client);

}  // namespace tarvenn::messagerie
