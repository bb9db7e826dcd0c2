// Damaged files set aside: numbered copies that never replace one another, a name drawn at random once the
// numbered ones are all taken, and each set-aside file told once.
#include "coffre/fichiers_mis_de_cote.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fakes/dossier_temporaire.h"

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

}  // namespace
}  // namespace tarvenn::coffre
