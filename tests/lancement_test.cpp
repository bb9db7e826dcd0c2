// Start-up registers the framework's plugins and the two application states in their fixed order.
#include "lancement.h"

#include <gtest/gtest.h>

namespace tarvenn {
namespace {

// Both arguments are null because only the registration order is read and no application is built.
// "état" stands twice, sixth and last, so deep-link, notification and opener must stay between the
// two states.
TEST(Lancement, OrdreDesGreffonsEtDesEtats) {
    auto constructeur = constructeur_application(nullptr, nullptr);
    EXPECT_EQ(
        constructeur.ordre(),
        (std::vector<std::string>{"single-instance", "updater", "process", "autostart", "global-shortcut",
                                  "état", "deep-link", "notification", "opener", "état"}));
}

// The commands of the table whose bodies are built; every other one answers "Command … not found".
TEST(Lancement, CommandesAvecCorps) {
    // Declared before the dispatcher that is given it, so it is also destroyed after it.
    execution::Runtime runtime;
    auto repartiteur = creer_repartiteur(std::make_shared<cadre::EtatsApplication>(), runtime);
    const auto sans_corps = repartiteur->commandes_sans_corps();
    // Holds views and not copies, so the names must outlive this list.
    std::vector<std::string_view> avec_corps;
    // Takes the complement: a command is kept when its name is not among those without a body. The
    // result follows the order of the table, whatever order commandes_sans_corps uses.
    for (const auto& ligne : commandes::table_commandes())
        if (std::find(sans_corps.begin(), sans_corps.end(), ligne.nom) == sans_corps.end())
            avec_corps.push_back(ligne.nom);
    // The comparison is exact in content and order. A command that gains a body must be added here
    // at the place it has in the table, and one that loses its body must be taken out.
    EXPECT_EQ(avec_corps, (std::vector<std::string_view>{"autorisations_telephone",
                                                         "autoriser_micro",
                                                         "autoriser_visio",
                                                         "biometrie_confirmer",
                                                         "biometrie_etat",
                                                         "contacts_demander",
                                                         "contacts_etat",
                                                         "contacts_telephone",
                                                         "demander_autorisation",
                                                         "etat_maj",
                                                         "fichiers_mis_de_cote",
                                                         "haut_parleur_mobile",
                                                         "installer_maj",
                                                         "manifeste_maj",
                                                         "ouvrir_autorisation",
                                                         "ouvrir_externe",
                                                         "ouvrir_maj",
                                                         "ouvrir_url",
                                                         "position_actuelle",
                                                         "position_arreter",
                                                         "position_suivre",
                                                         "sms_arreter",
                                                         "sms_ecouter",
                                                         "version_appli"}));
    // Stopped by hand while the dispatcher still exists: locals go in reverse order, so the
    // dispatcher would otherwise be destroyed before the runtime.
    runtime.arreter();
}

}  // namespace
}  // namespace tarvenn
