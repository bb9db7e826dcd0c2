// The small commands of the application itself: its version, updates, external links and permissions.
#include "commandes_appli.h"

#include "commandes_liens.h"
#include "commandes_maj.h"
#include "interface/configuration.h"

namespace tarvenn {

void enregistrer_commandes_appli(commandes::Repartiteur& repartiteur) {
    repartiteur.enregistrer("version_appli", commandes::CorpsSync([](const commandes::ContexteCommande&,
                                                                     const commandes::Arguments&) {
                                return cadre::ReponseCommande(std::string(interface::version_paquet));
                            }));
    enregistrer_commandes_maj(repartiteur);
    enregistrer_commandes_liens(repartiteur);
}

}  // namespace tarvenn
