// banc: one JSON line per command in, one JSON line per answer out, ending after the pending answers.
#include "fakes/processus_essai.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace tarvenn::essai {
namespace {

// The answer lines, in order; event lines ({"evenement": …}) are left out.
std::vector<nlohmann::json> lignes_json(const std::string& texte) {
    std::vector<nlohmann::json> sortie;
    std::istringstream flux(texte);
    for (std::string l; std::getline(flux, l);) {
        auto ligne = nlohmann::json::parse(l);
        if (!ligne.contains("evenement")) sortie.push_back(std::move(ligne));
    }
    return sortie;
}

TEST(Banc, RepondUneLigneParCommande) {
    const std::string dossier = dossier_temporaire();
    const std::string entree = dossier + "/entree.txt";
    std::ofstream(entree) << R"({"commande": "Etat", "args": {}})"
                             "\n"
                          << "\n"
                          << "pas du json\n"
                          << R"({"commande": "etat "})"
                             "\n";
    Lancement l{{TARVENN_BANC, "--donnees", dossier + "/donnees"}};
    l.entree = entree;
    l.sortie = dossier + "/sortie.txt";
    ASSERT_EQ(executer(l), 0);
    auto lignes = lignes_json(lire_fichier(l.sortie));
    ASSERT_EQ(lignes.size(), 3u);
    EXPECT_EQ(lignes[0], (nlohmann::json{{"commande", "Etat"}, {"erreur", "Command Etat not found"}}));
    EXPECT_TRUE(lignes[1].contains("erreur"));
    EXPECT_EQ(lignes[2], (nlohmann::json{{"commande", "etat "}, {"erreur", "Command etat  not found"}}));

    struct stat s {};
    ASSERT_EQ(stat((dossier + "/donnees").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0700u);
}

TEST(Banc, ArgumentsManquants) {
    EXPECT_EQ(executer(Lancement({TARVENN_BANC})), 2);
    EXPECT_EQ(executer(Lancement({TARVENN_BANC, "--config", "/nulle/part.json", "--donnees", "/tmp"})), 2);
}

}  // namespace
}  // namespace tarvenn::essai
