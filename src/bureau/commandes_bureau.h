// The interface commands of the shell's desktop features: pending deep link, notifications, settings with
// their system effects, mini window, foreground flag, interface error log and launcher badge.
#pragma once

#include "bureau/bureau.h"
#include "commandes/repartiteur.h"

#include <memory>

namespace tarvenn::bureau {

// Registers `lien_v2_en_attente`, `notifications_systeme`, `demander_notifications`,
// `ouvrir_reglages_notifications`, `modifier_reglages`, `ne_pas_deranger`, `renvoi_mobile`, `renvoi`,
// `mini_fenetre`, `fenetre_active`, `journaliser_erreur`, `deverrouiller_telephone` and `pastille_appels`.
// Commands that take the core find it in the application state.
void enregistrer_commandes_bureau(commandes::Repartiteur& repartiteur, std::shared_ptr<Bureau> bureau);

}  // namespace tarvenn::bureau
