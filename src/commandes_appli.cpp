// The small commands of the application itself: its version and, later, updates and external links.
#include "commandes_appli.h"

#include "interface/configuration.h"

namespace tarvenn {

void enregistrer_commandes_appli(commandes::Repartiteur& repartiteur) {
    repartiteur.enregistrer("version_appli", commandes::CorpsSync([](const commandes::ContexteCommande&,
                                                                     const commandes::Arguments&) {
                                return cadre::ReponseCommande(std::string(interface::version_paquet));
                            }));
}

}  // namespace tarvenn
