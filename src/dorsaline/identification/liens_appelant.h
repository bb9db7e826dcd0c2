// Opening a call's client card and one of its exchanges in the browser, from the links the identification
// answer gave for that call (the interface passes ids, never addresses).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cadre/porte_commandes.h"
#include "coeur/coeur.h"

namespace tarvenn::dorsaline {

inline constexpr const char* texte_aucune_fiche = "Aucune fiche Dorsaline pour cet appel.";
inline constexpr const char* texte_aucun_lien_echange = "Aucun lien Dorsaline pour cet échange.";

// The command `ouvrir_fiche_appelant`: null, or "Aucune fiche Dorsaline pour cet appel.".
std::expected<commun::Json, std::string> ouvrir_fiche_appelant(coeur::Coeur& c, std::string_view id_appel);

// The command `ouvrir_echange_appelant`: null, or "Aucun lien Dorsaline pour cet échange.".
std::expected<commun::Json, std::string> ouvrir_echange_appelant(coeur::Coeur& c, std::string_view id_appel,
                                                                 std::string_view entree);

}  // namespace tarvenn::dorsaline
