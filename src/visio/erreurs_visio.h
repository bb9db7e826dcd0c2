// The French texts of the video operations and the reading of the video endpoints' error answers: the
// switch's own `erreur` text for the statuses that carry one, else the phone API's common texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "standard/erreurs_standard.h"

namespace tarvenn::visio {

inline constexpr const char* texte_appel_visio_inconnu = "Appel vidéo inconnu.";
inline constexpr const char* texte_reponse_illisible = "Réponse du standard illisible.";
inline constexpr const char* texte_numero_illisible = "Numéro illisible.";
inline constexpr const char* texte_canal_inconnu = "Canal inconnu.";
inline constexpr const char* texte_collegue_inconnu = "Collègue inconnu.";
inline constexpr const char* texte_terminez_appel = "Terminez d'abord l'appel en cours.";
inline constexpr const char* texte_lien_client_invalide =
    "Le standard n'a pas rendu de lien de visio valable.";
inline constexpr const char* texte_visio_hors_service =
    "La visio n'est pas encore en service sur le standard.";
inline constexpr const char* texte_lien_refuse = "Lien de visio refusé.";
inline constexpr const char* texte_appel_telephonique_en_cours =
    "Un appel téléphonique est en cours : mettez-le en attente avant d'ouvrir la visio.";
inline constexpr const char* texte_fenetre_ne_s_ouvre_pas = "La fenêtre de la visio ne s'ouvre pas : {}";
inline constexpr const char* texte_fenetre_ne_se_ferme_pas = "La fenêtre de la visio ne se ferme pas : {}";

// The error of a video endpoint's answer whose status the caller does not accept.
standard::ErreurStandard erreur_visio(uint16_t statut, std::string_view corps);

}  // namespace tarvenn::visio
