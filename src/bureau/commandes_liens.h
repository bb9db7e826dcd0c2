// The commands that open addresses outside the program (telephone links, the listed sites, the paired firm's
// pages) and the permission and phone-only commands the shared interface calls, with their fixed answers.
#pragma once

#include "commandes/repartiteur.h"

namespace tarvenn {

inline constexpr const char* texte_non_appaire = "Poste non appairé à Dorsaline.";
inline constexpr const char* texte_ne_s_ouvre_pas = "L'adresse ne s'ouvre pas.";

// Registers `ouvrir_externe`, `ouvrir_url`, `autorisations_telephone`, `autoriser_micro`, `autoriser_visio`,
// `demander_autorisation`, `sms_ecouter`, `sms_arreter`, `haut_parleur_mobile` and `ouvrir_autorisation`.
void enregistrer_commandes_liens(commandes::Repartiteur& repartiteur);

}  // namespace tarvenn
