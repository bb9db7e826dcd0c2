// The setup without windows: the states placed in their order, and the commands of every subsystem built so
// far registered on the dispatcher with the core.
#include "demarrage/preparation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "coeur/coffre_memoire.h"
#include "coeur/hote_factice.h"
#include "fakes/processus_essai.h"
#include "lancement.h"
#include "natif/etat_natif.h"

namespace tarvenn::demarrage {
namespace {

TEST(Preparation, EtatsEtCommandes) {
    std::weak_ptr<coeur::Coeur> coeur_prepare;
    {
        ::setenv("TARVENN_BARESIP", "/nulle/part/baresip", 1);
        execution::Runtime runtime;
        auto etats = std::make_shared<cadre::EtatsApplication>();
        auto repartiteur = creer_repartiteur(etats, runtime);
        EntreesPreparation entrees;
        entrees.dossier = std::filesystem::path(essai::dossier_temporaire()) / "donnees";
        entrees.runtime = &runtime;
        entrees.coffre = std::make_shared<coeur::CoffreMemoire>();
        entrees.hote = std::make_shared<coeur::HoteFactice>();
        entrees.repartiteur = repartiteur;
        auto prepare = preparer_coeur(etats, std::move(entrees));
        ASSERT_TRUE(prepare) << prepare.error();
        coeur_prepare = prepare->coeur;
        EXPECT_EQ(etats->obtenir<coeur::Coeur>(), prepare->coeur);
        EXPECT_EQ(etats->obtenir<e2e::EtatE2e>(), prepare->e2e);
        EXPECT_TRUE(etats->obtenir<natif::EtatNatif>());
        EXPECT_EQ(prepare->coeur->chemin_moteur, "/nulle/part/baresip");
        EXPECT_FALSE(prepare->coeur->source_moteur);
        EXPECT_EQ(prepare->coeur->effacements.verrouiller()->size(), 2u);

        const auto sans_corps = repartiteur->commandes_sans_corps();
        for (std::string_view nom :
             {"etat", "appeler", "decrocher", "raccrocher", "transferer", "historique_appels",
              "modifier_reglages", "ne_pas_deranger", "renvoi_mobile", "api_poste", "appairer_poste",
              "enregistrer_compte_standard", "code_app_etat", "v2_requete", "cle_appareil_etat",
              "rafraichir_peripheriques", "lien_v2"})
            EXPECT_EQ(std::find(sans_corps.begin(), sans_corps.end(), nom), sans_corps.end()) << nom;
        arreter_moteurs(*prepare->coeur);
        runtime.arreter();
    }
    // Nothing keeps the core once the states, the dispatcher and the runtime are gone.
    EXPECT_TRUE(coeur_prepare.expired());
}

}  // namespace
}  // namespace tarvenn::demarrage
