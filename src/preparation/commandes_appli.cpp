// The small commands of the application itself: its version, the files set aside at start, updates,
// external links and permissions.
#include "preparation/commandes_appli.h"

#include "bureau/commandes_liens.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "interface/configuration.h"
#include "maj/commandes_maj.h"
#include "natif/commandes_natives.h"
#include "natif/etat_natif.h"
#include "natif/services_linux.h"

namespace tarvenn {

void enregistrer_commandes_appli(commandes::Repartiteur& repartiteur) {
    repartiteur.enregistrer("version_appli", commandes::CorpsSync([](const commandes::ContexteCommande&,
                                                                     const commandes::Arguments&) {
                                return cadre::ReponseCommande(std::string(interface::version_paquet));
                            }));
    // The files found damaged and set aside, or unreadable and left in place, each told to the window once:
    // [{fichier, copie, messagesPerdus?, laisse?}]: `messagesPerdus` for a file of messages when counted,
    // `laisse` (why it does not read) only for a file left in place.
    repartiteur.enregistrer(
        "fichiers_mis_de_cote",
        commandes::CorpsSync([](const commandes::ContexteCommande&, const commandes::Arguments&) {
            commun::Json liste = commun::Json::array();
            for (auto& f : coffre::prendre_fichiers_mis_de_cote()) {
                commun::Json entree{{"fichier", f.fichier}, {"copie", f.copie.string()}};
                if (f.messages_perdus) entree["messagesPerdus"] = *f.messages_perdus;
                if (!f.laisse.empty()) entree["laisse"] = f.laisse;
                liste.push_back(std::move(entree));
            }
            return cadre::ReponseCommande(std::move(liste));
        }));
    enregistrer_commandes_maj(repartiteur);
    enregistrer_commandes_liens(repartiteur);
}

void placer_etats_natifs(cadre::EtatsApplication& etats) {
    etats.placer(std::make_shared<natif::EtatNatif>(std::make_shared<natif::ServicesLinux>()));
}

std::shared_ptr<commandes::Repartiteur> creer_repartiteur(std::shared_ptr<cadre::EtatsApplication> etats,
                                                          execution::Runtime& runtime) {
    auto repartiteur = std::make_shared<commandes::Repartiteur>(etats, runtime);
    enregistrer_commandes_appli(*repartiteur);
    natif::enregistrer_commandes_natives(*repartiteur);
    return repartiteur;
}

}  // namespace tarvenn
