// The update manifest fetched from a loopback update server: the JSON passed through unchanged with the local
// version, and the client's failure text for error statuses and bodies that are not JSON.
#include "bureau/ouvreur_enregistreur.h"
#include "fakes/serveur_factice.h"
#include "maj/configuration_maj.h"
#include "preparation/commandes_appli.h"

#include <gtest/gtest.h>

namespace tarvenn {
namespace {

struct ManifesteMaj : testing::Test {
    execution::Runtime runtime;
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    commandes::Repartiteur repartiteur{etats, runtime};
    fakes::ServeurHttpsFactice serveur;
    int statut = 200;
    std::string corps;

    ManifesteMaj() {
        enregistrer_commandes_appli(repartiteur);
        serveur.routes().Get("/maj/latest.json", [this](const httplib::Request&, httplib::Response& r) {
            r.status = statut;
            r.set_content(corps, "application/json");
        });
        serveur.demarrer();
        auto configuration = std::make_shared<ConfigurationMaj>(configuration_maj_compilee());
        configuration->dossier = serveur.url("/maj/");
        configuration->fichier_ca = serveur.fichier_ca();
        etats->placer(configuration);
    }
    ~ManifesteMaj() override {
        serveur.arreter();
        etats.reset();
        runtime.arreter();
    }
};

TEST_F(ManifesteMaj, LeManifesteArriveTelQuel) {
    corps = R"({"linux":{"version":"0.3.0","url":"https://tarvenn.example/maj/a.tar.gz"},"notes":"x"})";
    EXPECT_EQ(
        texte(executer_commande(repartiteur, "manifeste_maj")),
        R"({"versionLocale":"0.2.12","manifeste":{"linux":{"version":"0.3.0","url":"https://tarvenn.example/maj/a.tar.gz"},"notes":"x"}})");
    corps = "[]";
    EXPECT_EQ(texte(executer_commande(repartiteur, "manifeste_maj")),
              R"({"versionLocale":"0.2.12","manifeste":[]})");
}

TEST_F(ManifesteMaj, StatutsDErreurEtCorpsIllisible) {
    for (int s : {404, 503}) {
        statut = s;
        const auto r = executer_commande(repartiteur, "manifeste_maj");
        ASSERT_FALSE(r) << s;
        EXPECT_NE(r.error().find(std::to_string(s)), std::string::npos) << r.error();
    }
    statut = 200;
    corps = "<html>";
    EXPECT_FALSE(executer_commande(repartiteur, "manifeste_maj"));
    // Nesting far beyond what the JSON reader takes reads as a body that is not JSON; 127 levels still read.
    corps = std::string(50000, '[') + std::string(50000, ']');
    const auto profond = executer_commande(repartiteur, "manifeste_maj");
    ASSERT_FALSE(profond);
    EXPECT_EQ(profond.error(), "manifeste illisible : ce n'est pas du JSON");
    corps = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(executer_commande(repartiteur, "manifeste_maj"));
    serveur.arreter();
    const auto r = executer_commande(repartiteur, "manifeste_maj");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace tarvenn
