// The window and badge commands, the interface error log, and what the tray items and the global shortcuts
// do to the calls of the core (recording desktop, recording engine).
#include "banc_bureau.h"
#include "bureau/actions_bureau.h"
#include "bureau/commandes_bureau.h"
#include "bureau/commandes_fenetres.h"
#include "bureau/journal_interface.h"
#include "coeur/acces_coeur.h"
#include "commandes/repartiteur.h"
#include "commun/fichier_entier.h"
#include "fakes/droits_sans_contournement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <vector>

namespace tarvenn::bureau {
namespace {

using coeur::PhaseAppel;

TEST(FenetreMini, CreeeUneFoisPuisMontreeEtFermee) {
    essai::BancBureau banc;
    EXPECT_FALSE(mini_fenetre(*banc.bureau, *banc.c, true));
    EXPECT_FALSE(mini_fenetre(*banc.bureau, *banc.c, true));
    EXPECT_EQ(banc.sorties->prendre(),
              (std::vector<std::string>{"creer mini dessus", "cacher main", "montrer mini", "cacher main"}));
    EXPECT_FALSE(mini_fenetre(*banc.bureau, *banc.c, false));
    EXPECT_FALSE(mini_fenetre(*banc.bureau, *banc.c, false));
    EXPECT_EQ(banc.sorties->prendre(),
              (std::vector<std::string>{"fermer mini", "montrer main", "montrer main"}));
    // Created with the current setting; a failed creation is answered and leaves the main window alone.
    tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->reglages.mini_toujours_dessus = false;
    EXPECT_FALSE(mini_fenetre(*banc.bureau, *banc.c, true));
    EXPECT_EQ(banc.sorties->prendre().front(), "creer mini normale");
    banc.sorties->fermer_mini();
    banc.sorties->prendre();
    banc.sorties->erreur_mini = "fenêtre impossible";
    EXPECT_EQ(mini_fenetre(*banc.bureau, *banc.c, true), "fenêtre impossible");
    EXPECT_TRUE(banc.sorties->prendre().empty());
}

TEST(FenetreActive, RelectureSeulementEnVenantDevant) {
    essai::BancBureau banc;
    for (bool active : {true, true, false, true})
        fenetre_active(*banc.bureau, *banc.c, active);
    EXPECT_EQ(banc.prendre(), (std::vector<std::string>{"annuaire fenêtre au premier plan",
                                                        "annuaire fenêtre au premier plan"}));
    EXPECT_TRUE(tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->fenetre_au_premier_plan);
}

TEST(Pastille, SeulementAvecUneFenetre) {
    essai::BancBureau banc;
    pastille_appels(*banc.bureau, 12);
    pastille_appels(*banc.bureau, 0);
    banc.sorties->fenetres = false;
    pastille_appels(*banc.bureau, 3);
    EXPECT_EQ(banc.sorties->prendre(), (std::vector<std::string>{"pastille 12", "pastille 0"}));
}

TEST(JournalInterface, TexteNettoye) {
    const std::pair<std::string, std::string> cas[] = {
        {"ligne 1\r\nligne 2", "ligne 1 | ligne 2"},
        {std::string("a\0b\x1b[31m\xc2\x85z\x7f", 12), "ab[31mz"},
        {"é\u00a0\t", "é\u00a0"},
    };
    for (const auto& [entree, attendu] : cas)
        EXPECT_EQ(nettoyer_texte_interface(entree), attendu);
    // 4000 characters kept, counted after the control characters are gone.
    std::string long_texte = std::string(10, '\x01') + std::string(4999, 'x') + "é";
    EXPECT_EQ(nettoyer_texte_interface(long_texte), std::string(4000, 'x'));
    EXPECT_EQ(nettoyer_texte_interface(std::string(3999, 'x') + "éé"), std::string(3999, 'x') + "é");
}

TEST(JournalInterface, FichierCoupeAuBonEndroit) {
    EXPECT_EQ(couper_journal_interface(std::string(64000, 'a')).size(), 64000u);
    const std::string coupe = couper_journal_interface(std::string(64001, 'a'));
    EXPECT_EQ(coupe.size(), 32000u);
    // A cut inside "é" (2 bytes) moves forward to the next character.
    std::string milieu = std::string(64001 - 32000 - 1, 'a') + "é" + std::string(31999, 'b');
    EXPECT_EQ(couper_journal_interface(milieu), std::string(31999, 'b'));

    fakes::DossierTemporaire dossier;
    const auto chemin = dossier.chemin() / "erreurs-interface.log";
    { std::ofstream(chemin) << std::string(64001, 'z'); }
    ASSERT_TRUE(journaliser_erreur_interface(dossier.chemin(), "un\ndeux",
                                             commun::Instant{1'700'000'000, 250'000'000}));
    std::ifstream f(chemin);
    const std::string contenu(std::istreambuf_iterator<char>(f), {});
    EXPECT_EQ(contenu, std::string(32000, 'z') + "2023-11-14T22:13:20.250+00:00 [interface] un | deux\n");
    // A file that is not UTF-8 counts as empty.
    { std::ofstream(chemin) << "\xff\xfe"; }
    ASSERT_TRUE(journaliser_erreur_interface(dossier.chemin(), "x", commun::Instant{0, 0}));
    std::ifstream g(chemin);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(g), {}),
              "1970-01-01T00:00:00+00:00 [interface] x\n");
}

// A log that cannot be written (a folder holds its name here) loses the entry, which still reached standard
// error; the failure is answered and logged by the file's name.
TEST(JournalInterface, EcritureImpossibleRepondueEtJournalisee) {
    fakes::DossierTemporaire dossier;
    std::filesystem::create_directories(dossier.chemin() / "erreurs-interface.log" / "occupe");
    testing::internal::CaptureStderr();
    auto r = journaliser_erreur_interface(dossier.chemin(), "mot de passe 1234", commun::Instant{0, 0});
    const std::string sortie = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("enregistrement de erreurs-interface.log impossible : ")) << r.error();
    EXPECT_NE(sortie.find("1970-01-01T00:00:00+00:00 [interface] mot de passe 1234\n"), std::string::npos);
    EXPECT_NE(sortie.find("[tarvenn] WARN erreurs-interface.log non enregistré : enregistrement de "
                          "erreurs-interface.log impossible"),
              std::string::npos)
        << sortie;
}

// A log that does not read (its rights, a failing disk) is never rewritten: its lines would be lost for the
// one entry. The entry still reaches standard error, and the refusal is answered.
TEST(JournalInterface, IllisibleJamaisReecrit) {
    fakes::DossierTemporaire dossier;
    const auto chemin = dossier.chemin() / "erreurs-interface.log";
    for (const int code : {0, EIO}) {  // 0: mode 0000; else the read fails with it
        SCOPED_TRACE(code);
        { std::ofstream(chemin) << "1970-01-01T00:00:00+00:00 [interface] ancienne\n"; }
        {
            tarvenn::essai::DroitsSansContournement droits;
            if (code)
                commun::simuler_echec_lecture(chemin, code);
            else
                std::filesystem::permissions(chemin, std::filesystem::perms::none);
            auto r = journaliser_erreur_interface(dossier.chemin(), "nouvelle", commun::Instant{0, 0});
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().starts_with("enregistrement de erreurs-interface.log refusé : "))
                << r.error();
            std::filesystem::permissions(
                chemin, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            commun::simuler_echec_lecture(chemin, 0);
        }
        std::ifstream f(chemin);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}),
                  "1970-01-01T00:00:00+00:00 [interface] ancienne\n");
    }
}

// The entries sent at once through the dispatcher run off the window's thread one after the other: the file
// is read and rewritten whole by each, and none is lost.
TEST(JournalInterface, EntreesSimultaneesToutesGardees) {
    essai::BancBureau banc;
    commandes::Repartiteur repartiteur(banc.etats, banc.runtime);
    repartiteur.gerer_etat('c', [] { return true; });
    enregistrer_commandes_bureau(repartiteur, banc.bureau);
    constexpr int n = 24;
    std::vector<std::future<cadre::ReponseCommande>> reponses;
    for (int i = 0; i < n; ++i) {
        auto promesse = std::make_shared<std::promise<cadre::ReponseCommande>>();
        reponses.push_back(promesse->get_future());
        repartiteur.traiter(
            {"main", "journaliser_erreur", commun::Json{{"texte", "erreur " + std::to_string(i)}}},
            [promesse](cadre::ReponseCommande r) { promesse->set_value(std::move(r)); });
    }
    for (auto& r : reponses) {
        ASSERT_EQ(r.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_TRUE(r.get().has_value());
    }
    std::ifstream f(banc.dossier.chemin() / "erreurs-interface.log");
    std::set<std::string> vues;
    for (std::string ligne; std::getline(f, ligne);)
        vues.insert(ligne.substr(ligne.find("[interface] ") + 12));
    EXPECT_EQ(vues.size(), static_cast<std::size_t>(n));
}

class Actions : public testing::Test {
  protected:
    Actions() {
        std::lock_guard garde(banc.raccourcis_etat->verrou);
        banc.raccourcis_etat->actions = {
            {1, "decrocher"}, {2, "raccrocher"}, {3, "muet"}, {4, "composer"}, {5, "transferer"}};
    }
    void presser(std::uint32_t id) { sur_raccourci_global(*banc.bureau, id); }
    essai::BancBureau banc;
};

TEST_F(Actions, ChaqueRaccourciSurLePremierAppelQuiConvient) {
    banc.brancher_moteur();
    // Mute: nothing without a call in progress; the first in progress is toggled, then back.
    banc.ajouter_appel("a-attente", PhaseAppel::attente, "m-0");
    presser(3);
    EXPECT_TRUE(banc.moteur->prendre().empty());
    banc.ajouter_appel("a-1", PhaseAppel::en_cours, "m-1");
    banc.ajouter_appel("a-2", PhaseAppel::en_cours, "m-2");
    presser(3);
    presser(3);
    EXPECT_EQ(banc.moteur->prendre(), (std::vector<std::string>{"muet m-1 oui", "muet m-1 non"}));
    // Transfer: a held call is enough.
    presser(5);
    EXPECT_EQ(banc.sorties->prendre(), (std::vector<std::string>{"montrer main", "transferer null"}));
    presser(4);
    EXPECT_EQ(banc.sorties->prendre(), (std::vector<std::string>{"montrer main", "composer null"}));
    // An unknown identifier, or a table entry whose action is unknown, does nothing.
    presser(99);
    EXPECT_TRUE(banc.sorties->prendre().empty());
}

TEST_F(Actions, SansAppelQuiConvientRienNeSePasse) {
    banc.brancher_moteur();
    banc.ajouter_appel("a-sonne", PhaseAppel::sonne, std::nullopt);
    presser(5);  // only a ringing call: no transfer screen
    tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->appels.appels.clear();
    banc.ajouter_appel("a-attente", PhaseAppel::attente, "m-0");
    presser(2);  // only a held call: no hang-up
    presser(1);  // nothing rings
    EXPECT_TRUE(banc.sorties->prendre().empty());
    EXPECT_TRUE(banc.moteur->prendre().empty());
}

TEST_F(Actions, RaccrocheLAppelQuiSonneEtMontreLeRefusDeDecrocher) {
    banc.brancher_moteur();
    banc.ajouter_appel("a-attente", PhaseAppel::attente, "m-0");
    banc.ajouter_appel("a-sonne", PhaseAppel::sonne, std::nullopt);
    // The engine does not know the ringing call yet: the core refuses, and the refusal reaches the user.
    presser(1);
    EXPECT_EQ(banc.sorties->prendre(),
              (std::vector<std::string>{"montrer main", "message \"Appel inconnu du moteur.\""}));
    tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->appels.appels.back().id_moteur = "m-1";
    presser(2);
    EXPECT_EQ(banc.moteur->prendre(), std::vector<std::string>{"autre"});  // the hang-up of the ringing call
    EXPECT_TRUE(banc.sorties->prendre().empty());
}

TEST_F(Actions, MenuDeLaBarre) {
    sur_menu_barre(*banc.bureau, "afficher");
    sur_menu_barre(*banc.bureau, "quitter");
    sur_menu_barre(*banc.bureau, "inconnu");
    EXPECT_EQ(banc.sorties->prendre(), (std::vector<std::string>{"montrer main", "quitter 0"}));
    sur_menu_barre(*banc.bureau, "npd");
    tarvenn::coeur::etat_coeur(*banc.c).verrouiller()->appels.ne_pas_deranger_effectif = true;
    sur_menu_barre(*banc.bureau, "npd");
    EXPECT_EQ(banc.prendre(), (std::vector<std::string>{"npd oui -", "npd non -"}));
}

}  // namespace
}  // namespace tarvenn::bureau
