// The stored messages on disk: the journal beside etat.bin, the order of its two writes, a torn tail, the
// migration of a state document that holds its history inline, and two states saving into one folder.
#include "e2e/historique_scelle_e2e.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

#include "commun/fichier_entier.h"
#include "e2e/coffre_essai.h"
#include "e2e/etat_e2e.h"
#include "e2e/fichiers_e2e.h"
#include "e2e/journal_essai.h"
#include "e2e/recherche_e2e.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/droits_sans_contournement.h"

namespace tarvenn::e2e {
namespace {

constexpr const char* appareil_historique = "app_0123456789abcdef01234567";

MessageLocal message_texte(const std::string& contenu) {
    return MessageLocal{"conv", "id-" + contenu, "compte-1", "app_x", "texte", contenu, 7, std::nullopt};
}

std::vector<std::string> contenus(const std::vector<MessageLocal>& historique) {
    std::vector<std::string> c;
    for (const auto& m : historique)
        c.push_back(m.contenu);
    return c;
}

class HistoriqueScelle : public ::testing::Test {
  public:
    // The space as the next start reads it.
    EspacePersonnel relire() {
        auto e = charger_espace_scelle(dossier, *coffre);
        if (!e) ADD_FAILURE() << e.error();
        return e ? std::move(*e)
                 : EspacePersonnel(chiffrement::nouveau_client_avec_cle_maitresse("x", "y"), {});
    }

    // One applied entry: its message stored and the cursor moved to it.
    static void appliquer(EspacePersonnel& e, const std::string& contenu, const std::string& rang) {
        e.historique.push_back(message_texte(contenu));
        e.curseurs["conv"] = rang;
    }

    std::filesystem::path journal() const { return essai::journal_historique(dossier); }

    fakes::DossierTemporaire temporaire;
    std::filesystem::path dossier = temporaire.chemin() / "e2e";
    std::shared_ptr<essai::CoffreEssai> coffre = std::make_shared<essai::CoffreEssai>();
    EspacePersonnel espace{chiffrement::nouveau_client_avec_cle_maitresse("compte-1", appareil_historique),
                           ConnexionE2e{}};
};

// A program killed between the journal and the state: the state on disk never covers a message the journal
// lacks, and what it does not cover is fetched and applied again, once.
TEST_F(HistoriqueScelle, LeCurseurNePrecedeJamaisLesMessages) {
    appliquer(espace, "un", "1");
    ASSERT_TRUE(ecrire_espace_scelle(dossier, *coffre, espace));
    const EcritureEtatE2e tuee = [](std::string_view) -> std::expected<void, std::string> {
        return std::unexpected(std::string("tué"));
    };

    // The journal is written, the state is not: the state on disk is the one before.
    appliquer(espace, "deux", "2");
    EXPECT_FALSE(ecrire_espace_scelle(dossier, *coffre, espace, tuee));
    auto apres = relire();
    EXPECT_EQ(apres.curseurs.at("conv"), "1");
    EXPECT_EQ(contenus(apres.historique), std::vector<std::string>{"un"});
    // The program goes on: its next save covers both entries.
    appliquer(espace, "trois", "3");
    ASSERT_TRUE(ecrire_espace_scelle(dossier, *coffre, espace));
    auto relu = relire();
    EXPECT_EQ(relu.curseurs.at("conv"), "3");
    EXPECT_EQ(contenus(relu.historique), (std::vector<std::string>{"un", "deux", "trois"}));

    // Killed there instead: the restart applies the entry again, and its message is stored once.
    appliquer(espace, "quatre", "4");
    EXPECT_FALSE(ecrire_espace_scelle(dossier, *coffre, espace, tuee));
    relu = relire();
    EXPECT_EQ(relu.curseurs.at("conv"), "3");
    appliquer(relu, "quatre", "4");
    ASSERT_TRUE(ecrire_espace_scelle(dossier, *coffre, relu));
    relu = relire();
    EXPECT_EQ(relu.curseurs.at("conv"), "4");
    EXPECT_EQ(contenus(relu.historique), (std::vector<std::string>{"un", "deux", "trois", "quatre"}));

    // The journal cannot be written: the state is not written either.
    std::filesystem::remove(journal());
    std::filesystem::create_directory(dossier / relu.repere_historique->fichier);
    appliquer(relu, "cinq", "5");
    bool etat_ecrit = false;
    const EcritureEtatE2e temoin = [&](std::string_view) -> std::expected<void, std::string> {
        etat_ecrit = true;
        return {};
    };
    EXPECT_FALSE(ecrire_espace_scelle(dossier, *coffre, relu, temoin));
    EXPECT_FALSE(etat_ecrit);
}

// A tail torn by a kill is never read as a message; the journal goes on from the last whole record.
TEST_F(HistoriqueScelle, QueueDechireeIgnoree) {
    struct Cas {
        const char* nom;
        std::function<void(const std::filesystem::path&)> abimer;
        std::vector<std::string> lus;
    };
    const std::vector<Cas> cas{
        {"bytes after the covered length",
         [](const std::filesystem::path& p) {
             std::ofstream(p, std::ios::app | std::ios::binary) << "\x00\x00\x01";
         },
         {"un", "deux", "trois"}},
        {"last record cut short",
         [](const std::filesystem::path& p) {
             std::filesystem::resize_file(p, std::filesystem::file_size(p) - 5);
         },
         {"un", "deux"}},
        {"last record altered",
         [](const std::filesystem::path& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(-3, std::ios::end);
             f.put('\x55');
         },
         {"un", "deux"}},
    };
    for (const auto& c : cas) {
        std::filesystem::remove_all(dossier);
        EspacePersonnel e{chiffrement::nouveau_client_avec_cle_maitresse("compte-1", appareil_historique),
                          ConnexionE2e{}};
        appliquer(e, "un", "1");
        appliquer(e, "deux", "2");
        ASSERT_TRUE(ecrire_espace_scelle(dossier, *coffre, e));
        appliquer(e, "trois", "3");
        ASSERT_TRUE(ecrire_espace_scelle(dossier, *coffre, e));
        c.abimer(journal());

        auto relu = relire();
        EXPECT_EQ(contenus(relu.historique), c.lus) << c.nom;
        appliquer(relu, "quatre", "4");
        ASSERT_TRUE(ecrire_espace_scelle(dossier, *coffre, relu)) << c.nom;
        auto lus = c.lus;
        lus.push_back("quatre");
        EXPECT_EQ(contenus(relire().historique), lus) << c.nom;
    }
}

// A journal that does not read (its rights, a failing disk) is no damaged journal: the space does not load,
// and neither a save of the space read before nor another state's save in the folder appends to it, replaces
// it or removes it. Once it reads again every message is back.
TEST_F(HistoriqueScelle, JournalIllisibleJamaisRemplace) {
    struct Cas {
        int code;  // 0: mode 0000; else the read fails with it
        const char* texte;
    };
    for (const Cas& c : {Cas{EIO, "historique e2e : erreur de lecture ou d'écriture du disque"},
                         Cas{0, "historique e2e : accès refusé"}}) {
        SCOPED_TRACE(c.texte);
        std::filesystem::remove_all(dossier);
        EspacePersonnel e{chiffrement::nouveau_client_avec_cle_maitresse("compte-1", appareil_historique),
                          ConnexionE2e{}};
        std::vector<std::string> six;
        for (int i = 1; i <= 6; ++i) {
            six.push_back("message " + std::to_string(i));
            appliquer(e, six.back(), std::to_string(i));
        }
        ASSERT_TRUE(ecrire_espace_scelle(dossier, *coffre, e));
        const auto chemin = journal();
        const auto octets = [](const std::filesystem::path& p) {
            std::ifstream f(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(f), {});
        };
        const std::string avant = octets(chemin);
        {
            tarvenn::essai::DroitsSansContournement droits;
            if (c.code)
                commun::simuler_echec_lecture(chemin, c.code);
            else
                std::filesystem::permissions(chemin, std::filesystem::perms::none);
            auto lu = charger_espace_scelle(dossier, *coffre);
            if (lu) {
                // What the program does with the space it read: its next save.
                appliquer(*lu, "apres", "7");
                (void)ecrire_espace_scelle(dossier, *coffre, *lu);
            }
            EXPECT_EQ(lu ? std::string("(chargé)") : lu.error(), c.texte);
            // The space read before, and another state saving into the folder without naming it.
            appliquer(e, "apres", "7");
            EXPECT_FALSE(ecrire_espace_scelle(dossier, *coffre, e));
            EspacePersonnel autre{
                chiffrement::nouveau_client_avec_cle_maitresse("compte-1", appareil_historique),
                ConnexionE2e{}};
            appliquer(autre, "autre", "1");
            const EcritureEtatE2e sans_etat = [](std::string_view) -> std::expected<void, std::string> {
                return {};
            };
            (void)ecrire_espace_scelle(dossier, *coffre, autre, sans_etat);
            std::filesystem::permissions(
                chemin, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            commun::simuler_echec_lecture(chemin, 0);
        }
        ASSERT_TRUE(std::filesystem::exists(chemin));
        EXPECT_EQ(octets(chemin), avant);
        EXPECT_EQ(contenus(relire().historique), six);
    }
}

// etat.bin as it was written with the history inside: read once, then saved as a state and a journal; the
// history, the cursors and the search are the same.
TEST_F(HistoriqueScelle, EtatAvecHistoriqueInterneMigre) {
    coffre->secrets["session-e2e"] = json_session_e2e({"https://127.0.0.1:1/", "compte-1", "j"});
    appliquer(espace, "Bonjour Élodie", "5");
    appliquer(espace, "à demain", "6");
    ASSERT_TRUE(sceller_fichier_e2e(dossier, *coffre, json_persiste_espace(espace), fichier_etat));

    {
        EtatE2e etat{dossier, coffre};
        auto trouve = chercher_e2e(etat, "elodie");
        ASSERT_TRUE(trouve) << trouve.error();
        ASSERT_EQ(trouve->size(), 1u);
    }
    auto clair = charger_etat_bin(dossier, *coffre);
    ASSERT_TRUE(clair);
    EXPECT_EQ(clair->find("demain"), std::string::npos) << "the messages left etat.bin";

    EtatE2e etat{dossier, coffre};
    auto trouve = chercher_e2e(etat, "DEMAIN");
    ASSERT_TRUE(trouve) << trouve.error();
    ASSERT_EQ(trouve->size(), 1u);
    EXPECT_EQ((*trouve)[0]["contenu"], "à demain");
    auto relu = relire();
    EXPECT_EQ(contenus(relu.historique), (std::vector<std::string>{"Bonjour Élodie", "à demain"}));
    EXPECT_EQ(relu.curseurs.at("conv"), "6");
}

// Two states of one folder (two programs, or two stores of one) saving in turn or at once: every load
// opens, whole, the history of the state saved last.
TEST_F(HistoriqueScelle, DeuxEtatsSurUnDossier) {
    appliquer(espace, "commun", "1");
    ASSERT_TRUE(ecrire_espace_scelle(dossier, *coffre, espace));
    auto a = relire();
    auto b = relire();
    for (int i = 0; i < 3; ++i) {
        appliquer(a, "a" + std::to_string(i), "1");
        ASSERT_TRUE(ecrire_espace_scelle(dossier, *coffre, a));
        EXPECT_EQ(contenus(relire().historique), contenus(a.historique)) << i;
        appliquer(b, "b" + std::to_string(i), "1");
        ASSERT_TRUE(ecrire_espace_scelle(dossier, *coffre, b));
        EXPECT_EQ(contenus(relire().historique), contenus(b.historique)) << i;
    }

    std::vector<std::thread> fils;
    for (auto* e : {&a, &b})
        fils.emplace_back([&, e] {
            for (int i = 0; i < 10; ++i) {
                appliquer(*e, e->historique.back().contenu + "+", "1");
                EXPECT_TRUE(ecrire_espace_scelle(dossier, *coffre, *e));
            }
        });
    for (auto& f : fils)
        f.join();
    const auto final = contenus(relire().historique);
    EXPECT_TRUE(final == contenus(a.historique) || final == contenus(b.historique));
}

}  // namespace
}  // namespace tarvenn::e2e
