// Damaged files set aside: numbered copies that never replace one another, a name drawn at random once the
// numbered ones are all taken, and each set-aside file told once, also after a kill before it was told.
#include "coffre/fichiers_mis_de_cote.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "commun/fichier_entier.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/droits_sans_contournement.h"
#include "fakes/processus_essai.h"

namespace tarvenn::coffre {
namespace {

namespace fs = std::filesystem;

std::string lire(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(MiseDeCote, JamaisParDessusUneCopie) {
    fakes::DossierTemporaire tmp;
    const auto chemin = tmp.chemin() / "notes.kzv";
    (void)prendre_fichiers_mis_de_cote();
    for (int n = 1; n <= 3; ++n) {
        tmp.ecrire("notes.kzv", "abime " + std::to_string(n));
        const auto copie = mettre_de_cote(chemin);
        ASSERT_TRUE(copie);
        EXPECT_EQ(copie->filename(),
                  n == 1 ? "notes.illisible" : "notes-" + std::to_string(n) + ".illisible");
        EXPECT_EQ(lire(*copie), "abime " + std::to_string(n));
        EXPECT_FALSE(fs::exists(chemin));
    }
    // Every numbered name taken: the next copy still moves, under a name of its own, and none is replaced.
    for (int n = 4; n <= 1000; ++n)
        tmp.ecrire("notes-" + std::to_string(n) + ".illisible", "ancienne " + std::to_string(n));
    for (int fois = 0; fois < 2; ++fois) {
        tmp.ecrire("notes.kzv", "en plus " + std::to_string(fois));
        const auto copie = mettre_de_cote(chemin);
        ASSERT_TRUE(copie) << "left where the next save writes over it";
        EXPECT_FALSE(fs::exists(chemin));
        EXPECT_EQ(lire(*copie), "en plus " + std::to_string(fois));
        const std::string nom = copie->filename().string();
        EXPECT_TRUE(nom.starts_with("notes-") && nom.ends_with(".illisible") && nom.size() == 32) << nom;
    }
    EXPECT_EQ(lire(tmp.chemin() / "notes-1000.illisible"), "ancienne 1000");
    EXPECT_EQ(lire(tmp.chemin() / "notes.illisible"), "abime 1");

    const auto dites = prendre_fichiers_mis_de_cote();
    ASSERT_EQ(dites.size(), 5u);
    for (const auto& f : dites)
        EXPECT_EQ(f.fichier, "notes.kzv");
    EXPECT_TRUE(prendre_fichiers_mis_de_cote().empty()) << "told once";
}

constexpr const char* variable_dossier = "TARVENN_ESSAI_DOSSIER_MISE_DE_COTE";

// In the child process of the test below: a damaged journal set aside with the messages it lost, then a kill
// before any window took the notice.
TEST(MiseDeCote, EnfantTueAvantLaFenetre) {
    const char* dossier = std::getenv(variable_dossier);
    if (!dossier) GTEST_SKIP() << "run by MiseDeCote.DiteApresUnKill";
    garder_mises_de_cote(fs::path(dossier) / nom_mises_de_cote);
    ASSERT_TRUE(mettre_de_cote(fs::path(dossier) / "historique-0123456789abcdef.bin", 13));
    ::kill(::getpid(), SIGKILL);
}

// The notice and its count outlive a kill before the window showed them: the next start tells them, once.
TEST(MiseDeCote, DiteApresUnKill) {
    fakes::DossierTemporaire tmp;
    tmp.ecrire("historique-0123456789abcdef.bin", "abime");
    char programme[4096]{};
    ASSERT_GT(::readlink("/proc/self/exe", programme, sizeof programme - 1), 0);
    essai::Lancement enfant({programme, "--gtest_filter=MiseDeCote.EnfantTueAvantLaFenetre"},
                            {std::string(variable_dossier) + "=" + tmp.chemin().string()});
    ASSERT_EQ(essai::executer(enfant), 128 + SIGKILL);

    (void)prendre_fichiers_mis_de_cote();
    garder_mises_de_cote(tmp.chemin() / nom_mises_de_cote);
    const auto dites = prendre_fichiers_mis_de_cote();
    ASSERT_EQ(dites.size(), 1u);
    EXPECT_EQ(dites[0].fichier, "historique-0123456789abcdef.bin");
    EXPECT_EQ(dites[0].copie, tmp.chemin() / "historique-0123456789abcdef.illisible");
    EXPECT_EQ(dites[0].messages_perdus, 13u);
    EXPECT_TRUE(dites[0].laisse.empty());
    // Taken by the window: the start after does not tell it again.
    garder_mises_de_cote({});
    garder_mises_de_cote(tmp.chemin() / nom_mises_de_cote);
    EXPECT_TRUE(prendre_fichiers_mis_de_cote().empty());
    garder_mises_de_cote({});
}

constexpr const char* notice_gardee =
    R"([{"fichier":"historique-0123456789abcdef.bin","copie":"/d/historique.illisible","messagesPerdus":3}])";

// The kept list does not read (a failing disk, a file of mode 0000 root cannot bypass): it is told as left in
// place, and neither a file set aside in the same run nor the window taking the list writes over it or
// removes it; once it reads, its notice is told.
TEST(MiseDeCote, ListeIllisibleGardee) {
    for (const int code : {EIO, 0}) {
        SCOPED_TRACE(code);
        fakes::DossierTemporaire tmp;
        const auto liste = tmp.chemin() / nom_mises_de_cote;
        tmp.ecrire(nom_mises_de_cote, notice_gardee);
        (void)prendre_fichiers_mis_de_cote();
        {
            essai::DroitsSansContournement droits;
            if (code)
                commun::simuler_echec_lecture(liste, code);
            else
                fs::permissions(liste, fs::perms::none);
            garder_mises_de_cote(liste);
            tmp.ecrire("notes.kzv", "abime");
            ASSERT_TRUE(mettre_de_cote(tmp.chemin() / "notes.kzv"));
            const auto dites = prendre_fichiers_mis_de_cote();
            ASSERT_EQ(dites.size(), 2u);
            EXPECT_EQ(dites[0].fichier, nom_mises_de_cote);
            EXPECT_FALSE(dites[0].laisse.empty());
            EXPECT_EQ(dites[1].fichier, "notes.kzv");
            commun::simuler_echec_lecture(liste, 0);
            std::error_code absente;
            fs::permissions(liste, fs::perms::owner_read | fs::perms::owner_write, absente);
        }
        EXPECT_EQ(lire(liste), notice_gardee);
        garder_mises_de_cote({});
        garder_mises_de_cote(liste);
        const auto dites = prendre_fichiers_mis_de_cote();
        ASSERT_EQ(dites.size(), 1u);
        EXPECT_EQ(dites[0].messages_perdus, 3u);
        garder_mises_de_cote({});
    }
}

// A damaged or oversized list is set aside and told like any other file, its well-formed notices kept; one
// larger than the program ever writes is not read at all.
TEST(MiseDeCote, ListeAbimeeMiseDeCote) {
    const std::string bonne = R"({"fichier":"notes.kzv","copie":"/d/notes.illisible"})";
    struct Cas {
        const char* nom;
        std::string contenu;
        std::uintmax_t taille;  // 0: as written; else made that large (holes)
        std::size_t gardees;
    };
    const std::vector<Cas> cas{
        {"coupée", std::string(notice_gardee).substr(0, 40), 0, 0},
        {"pas une liste", R"({"fichier":"notes.kzv"})", 0, 0},
        {"entrée mal formée", "[" + bonne + R"(,{"fichier":3,"copie":"c"},7])", 0, 1},
        {"nom trop long", "[" + bonne + R"(,{"fichier":")" + std::string(256, 'n') + R"(","copie":"c"}])", 0,
         1},
        {"chemin trop long", "[" + bonne + R"(,{"fichier":"n","copie":")" + std::string(4097, 'c') + R"("}])",
         0, 1},
        {"trop d'entrées",
         "[" +
             [&] {
                 std::string n = bonne;
                 for (std::size_t i = 0; i < mises_de_cote_max; ++i)
                     n += "," + bonne;
                 return n;
             }() +
             "]",
         0, mises_de_cote_max},
        {"100 Mo", "[" + bonne, std::uintmax_t{100} << 20, 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        fakes::DossierTemporaire tmp;
        const auto liste = tmp.chemin() / nom_mises_de_cote;
        tmp.ecrire(nom_mises_de_cote, c.contenu);
        if (c.taille) fs::resize_file(liste, c.taille);
        (void)prendre_fichiers_mis_de_cote();
        garder_mises_de_cote(liste);
        const auto copie = tmp.chemin() / "mises-de-cote.illisible";
        ASSERT_TRUE(fs::exists(copie));
        EXPECT_EQ(fs::file_size(copie), c.taille ? c.taille : c.contenu.size());
        // Told before a kill too: the list kept on disk holds the notice.
        garder_mises_de_cote({});
        (void)prendre_fichiers_mis_de_cote();
        garder_mises_de_cote(liste);
        const auto dites = prendre_fichiers_mis_de_cote();
        ASSERT_EQ(dites.size(), std::min(c.gardees + 1, mises_de_cote_max));
        EXPECT_EQ(dites.back().fichier, nom_mises_de_cote);
        EXPECT_EQ(dites.back().copie, copie);
        for (std::size_t i = 0; i + 1 < dites.size(); ++i)
            EXPECT_EQ(dites[i].fichier, "notes.kzv");
        garder_mises_de_cote({});
    }
}

}  // namespace
}  // namespace tarvenn::coffre
