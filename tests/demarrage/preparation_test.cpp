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
    EXPECT_EQ(etats->obtenir<coeur::Coeur>(), prepare->coeur);
    EXPECT_EQ(etats->obtenir<e2e::EtatE2e>(), prepare->e2e);
    EXPECT_TRUE(etats->obtenir<natif::EtatNatif>());
    EXPECT_EQ(prepare->coeur->chemin_moteur, "/nulle/part/baresip");
    EXPECT_FALSE(prepare->coeur->source_moteur);
    EXPECT_EQ(prepare->coeur->effacements.verrouiller()->size(), 2u);

    // Every command of the table has exactly one body: none registered twice, and none missing apart from
    // the personal space's end-to-end commands whose bodies are not built yet.
    const auto inscriptions = repartiteur->verifier_inscriptions();
    EXPECT_TRUE(inscriptions) << inscriptions.error();
    for (auto nom : repartiteur->commandes_sans_corps())
        EXPECT_EQ(commandes::trouver_commande(nom)->genre, commandes::GenreCommande::e2e) << nom;
    arreter_moteurs(*prepare->coeur);
    runtime.arreter();
}

}  // namespace
}  // namespace tarvenn::demarrage
