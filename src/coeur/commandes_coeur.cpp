// The core's interface commands.
#include "coeur/commandes_coeur.h"

#include "coeur/construction_etat.h"

namespace tarvenn::coeur {

void enregistrer_commandes_coeur(commandes::Repartiteur& repartiteur, CoeurPartage coeur) {
    repartiteur.gerer_etat('c', [coeur] { return coeur != nullptr; });
    repartiteur.fournir_etat([coeur](const commandes::ContexteCommande&) -> cadre::ReponseCommande {
        // Each request builds the snapshot afresh, which takes the state lock and advances
        // `rang_instantane`, though the rank is not read back here.
        return json_etat(construire_etat(*coeur));
    });
}

}  // namespace tarvenn::coeur
