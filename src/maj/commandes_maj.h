// The update commands of the interface: the application's version, the maker's update manifest, opening the
// update folder or the download page, and the two phone-only installation commands that refuse here.
#pragma once

#include "cadre/etats.h"
#include "commandes/repartiteur.h"
#include "execution/http/moteur_http.h"

#include <memory>

namespace tarvenn {

inline constexpr const char* texte_maj_android =
    "La mise à jour dans l'application n'existe que sur Android.";

// The program's HTTP engine from the application state, placed there at its first use.
std::shared_ptr<execution::http::MoteurHttp> moteur_http_partage(cadre::EtatsApplication& etats);

// Registers `manifeste_maj`, `ouvrir_maj`, `installer_maj` and `etat_maj`.
void enregistrer_commandes_maj(commandes::Repartiteur& repartiteur);

}  // namespace tarvenn
