// The outside-account commands through the dispatcher: the vault item, the views, the engine stopped and
// restarted, the engine folder, and the window's thread left free while the vault holds.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>

#include "coeur/acces_coeur.h"
#include "commandes/repartiteur.h"
#include "moteur_essai.h"
#include "reglages/lecture_listes.h"
#include "suivi/commandes_suivi.h"
#include "suivi/liens_programme.h"
#include "suivi/outils_suivi.h"
#include "supervision/etat_supervision.h"
#include "supervision/module_supervision.h"

namespace tarvenn::suivi {
namespace {

namespace fs = std::filesystem;
using commun::Json;

class CommandesSuivi : public ::testing::Test {
  protected:
    CommandesSuivi() {
        auto l = liens_du_programme();
        l.lancer_superviseur = [this](coeur::CoeurPartage) { ++superviseurs; };
        repartiteur.gerer_etat('c', [] { return true; });
        enregistrer_commandes_suivi(repartiteur, essai.c, std::make_shared<const LiensSuivi>(std::move(l)));
    }

    cadre::ReponseCommande appeler(const std::string& nom, Json corps) {
        std::promise<cadre::ReponseCommande> promesse;
        auto avenir = promesse.get_future();
        EXPECT_TRUE(repartiteur.traiter({"main", nom, std::move(corps)},
                                        [&](cadre::ReponseCommande r) { promesse.set_value(std::move(r)); }));
        return avenir.get();
    }

    CoeurEssai essai;
    commandes::Repartiteur repartiteur{std::make_shared<cadre::EtatsApplication>(), essai.runtime};
    int superviseurs = 0;
};

TEST_F(CommandesSuivi, CompteExterieurEnregistre) {
    auto r =
        appeler("enregistrer_compte_sip",
                {{"compte", Json::array({"0262123456", "p@ss", "sip.example.net", "", "", "Dr", "tls"})}});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(essai.coffre->secrets.at("compte-sip"),
              R"({"utilisateur":"0262123456","motDePasse":"p@ss","domaine":"sip.example.net","proxy":"",)"
              R"("identifiantAuth":"","nomAffiche":"Dr","transport":"tls"})");
    EXPECT_EQ(supervision::copie_vues_compte_sip(*essai.c).compte,
              (coeur::VueCompteSip{true, "0262123456@sip.example.net", "sip.example.net"}));
    EXPECT_EQ(tarvenn::coeur::etat_coeur(*essai.c).verrouiller()->appels.compte_sip, "sip.example.net");
    EXPECT_EQ(superviseurs, 1);

    // A refused account changes nothing; an unreadable argument is refused by the dispatcher.
    auto refus = appeler("enregistrer_compte_sip",
                         {{"compte", {{"utilisateur", "a"}, {"domaine", "d"}, {"motDePasse", "x;y"}}}});
    ASSERT_FALSE(refus.has_value());
    EXPECT_TRUE(refus.error().starts_with("Le mot de passe contient un caractère non pris en charge"));
    EXPECT_FALSE(appeler("enregistrer_compte_sip", {{"compte", 3}}).has_value());
    EXPECT_TRUE(essai.coffre->secrets.at("compte-sip").find("p@ss") != std::string::npos);
    EXPECT_EQ(superviseurs, 1);
}

TEST_F(CommandesSuivi, CompteExterieurOublie) {
    struct Cas {
        bool compte_standard;
        int redemarrages;
    };
    for (const auto& k : {Cas{true, 1}, Cas{false, 0}}) {
        superviseurs = 0;
        essai.coffre->secrets["compte-sip"] = "{}";
        if (k.compte_standard)
            essai.coffre->secrets["compte-standard"] =
                R"({"serveur":"pbx.example","utilisateur":"p-12","motDePasse":"s"})";
        else
            essai.coffre->secrets.erase("compte-standard");
        auto moteur = std::make_shared<MoteurEssai>();
        // The stop finds the core free: another thread takes its lock while the stop waits for it.
        std::future<void> verrou_pris;
        bool coeur_libre_a_l_arret = false;
        moteur->a_l_arret = [&] {
            verrou_pris = std::async(std::launch::async,
                                     [&] { (void)tarvenn::coeur::etat_coeur(*essai.c).verrouiller(); });
            coeur_libre_a_l_arret =
                verrou_pris.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        };
        uint64_t generation = 0;
        {
            auto e = tarvenn::coeur::etat_coeur(*essai.c).verrouiller();
            e->moteur = moteur;
            e->appels.compte_sip = "b";
        }
        supervision::installer_vues_compte_sip(
            *essai.c, {{true, "a@b", "b"}, {coeur::EtatInscription::inscrit, "ok", "a@b"}});
        generation = supervision::module_supervision(*essai.c).generation();
        fs::create_directories(essai.dossier.chemin() / "moteur" / "sous");
        // A removal cut short left the folder set aside, its password line still in it: it goes too.
        const auto a_cote = essai.dossier.chemin() / ".moteur.retrait.0123456789abcdef";
        fs::create_directories(a_cote);
        { std::ofstream(a_cote / "accounts") << "mot de passe"; }
        auto r = appeler("oublier_compte_sip", Json::object());
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(essai.coffre->secrets.contains("compte-sip"));
        EXPECT_EQ(moteur->arrets, 1);
        EXPECT_TRUE(coeur_libre_a_l_arret);
        EXPECT_FALSE(fs::exists(essai.dossier.chemin() / "moteur"));
        EXPECT_FALSE(fs::exists(a_cote));
        EXPECT_EQ(supervision::module_supervision(*essai.c).generation(), generation + 1);
        {
            EXPECT_EQ(supervision::copie_vues_compte_sip(*essai.c), coeur::VuesCompteSip{});
            auto e = tarvenn::coeur::etat_coeur(*essai.c).verrouiller();
            EXPECT_FALSE(e->moteur);
            EXPECT_FALSE(e->appels.compte_sip);
        }
        EXPECT_EQ(superviseurs, k.redemarrages) << k.compte_standard;
    }
}

// The vault may hold its answer for as long as its unlock prompt waits: the window's thread hands both
// account commands over and answers others meanwhile; each answers once the vault has.
TEST_F(CommandesSuivi, CoffreQuiAttendNeRetientPasLaFenetre) {
    // A command of the table answered at once on the calling thread, to call while the vault holds.
    repartiteur.enregistrer("push_compte", commandes::CorpsSync([](const commandes::ContexteCommande&,
                                                                   const commandes::Arguments&) {
                                return cadre::ReponseCommande(Json());
                            }));
    const std::pair<const char*, Json> commandes[] = {
        {"enregistrer_compte_sip",
         {{"compte", Json::array({"0262123456", "p@ss", "sip.example.net", "", "", "Dr", "tls"})}}},
        {"oublier_compte_sip", Json::object()},
    };
    for (const auto& [nom, corps] : commandes) {
        std::promise<void> atteint;
        std::promise<void> liberation;
        std::shared_future<void> libre = liberation.get_future().share();
        essai.coffre->avant_changement = [&atteint, libre] {
            atteint.set_value();
            // Bounded: a vault waited on from the window's thread shows as an answer given too early.
            libre.wait_for(std::chrono::seconds(20));
        };
        auto reponse = std::make_shared<std::promise<cadre::ReponseCommande>>();
        auto attendue = reponse->get_future();
        ASSERT_TRUE(repartiteur.traiter(
            {"main", nom, corps}, [reponse](cadre::ReponseCommande r) { reponse->set_value(std::move(r)); }));
        ASSERT_EQ(atteint.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready) << nom;
        // Another command, on this thread, while the vault holds.
        auto autre = appeler("push_compte", {{"actif", true}});
        EXPECT_TRUE(autre.has_value()) << nom;
        EXPECT_EQ(attendue.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << nom;
        liberation.set_value();
        ASSERT_EQ(attendue.wait_for(std::chrono::seconds(20)), std::future_status::ready) << nom;
        auto r = attendue.get();
        EXPECT_TRUE(r.has_value()) << nom << " : " << r.error();
        essai.coffre->avant_changement = {};
    }
}

}  // namespace
}  // namespace tarvenn::suivi
