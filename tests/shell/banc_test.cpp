// banc: one JSON line per command in, one JSON line per answer out, ending after the pending answers.
#include "fakes/processus_essai.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace tarvenn::essai {
namespace {

// The answer lines, in order; event lines ({"evenement": …}) are left out.
std::vector<nlohmann::json> lignes_json(const std::string& texte) {
    // A line that is not JSON makes parse throw, which fails the calling test; the program's
    // output must therefore be JSON on every line, blank lines included.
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
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the program starts reading it.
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
    // Four lines go in and three answers come out: the blank line gets none, and the unreadable
    // one gets an error without stopping the run.
    ASSERT_EQ(lignes.size(), 3u);
    EXPECT_EQ(lignes[0], (nlohmann::json{{"commande", "Etat"}, {"erreur", "Command Etat not found"}}));
    EXPECT_TRUE(lignes[1].contains("erreur"));
    // The command name is taken exactly, trailing space included, hence two spaces before "not".
    EXPECT_EQ(lignes[2], (nlohmann::json{{"commande", "etat "}, {"erreur", "Command etat  not found"}}));

    // The keyword struct is needed because stat also names the function. The test never creates
    // the donnees folder itself, so finding it with mode 0700 shows that the program made it
    // private to its owner.
    struct stat s {};
    ASSERT_EQ(stat((dossier + "/donnees").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0700u);
}

// A line nested far too deep is refused like any unreadable line, and the next command is still answered;
// nesting just under the reader's limit is read.
TEST(Banc, LigneTropProfonde) {
    // Wraps a 0 in n arrays or objects: n = 2 with objects gives {"a":{"a":0}}. The result is
    // always well formed, so depth is the only reason to refuse it.
    const auto imbrique = [](std::size_t n, bool objets) {
        std::string valeur;
        for (std::size_t i = 0; i < n; ++i)
            valeur += objets ? R"({"a":)" : "[";
        valeur += "0";
        for (std::size_t i = 0; i < n; ++i)
            valeur += objets ? "}" : "]";
        return valeur;
    };
    const std::string dossier = dossier_temporaire();
    const std::string entree = dossier + "/entree.txt";
    // The value sits inside args, itself inside the command object, so 125 levels here make 127
    // for the whole line.
    std::ofstream(entree) << R"({"commande": "Etat", "args": {"x": )" << imbrique(50000, false) << "}}\n"
                          << R"({"commande": "Etat", "args": {"x": )" << imbrique(50000, true) << "}}\n"
                          << R"({"commande": "Etat", "args": {"x": )" << imbrique(125, true) << "}}\n"
                          << R"({"commande": "Etat", "args": {}})"
                             "\n";
    Lancement l{{TARVENN_BANC, "--donnees", dossier + "/donnees"}};
    l.entree = entree;
    l.sortie = dossier + "/sortie.txt";
    ASSERT_EQ(executer(l), 0);
    const auto lignes = lignes_json(lire_fichier(l.sortie));
    // Whole objects are compared, so an unreadable line must be answered without a commande
    // member.
    const nlohmann::json illisible{
        {"erreur", "ligne illisible : {\"commande\": \"...\", \"args\": {...}} attendu"}};
    const nlohmann::json reponse{{"commande", "Etat"}, {"erreur", "Command Etat not found"}};
    ASSERT_EQ(lignes.size(), 4u);
    EXPECT_EQ(lignes[0], illisible);
    EXPECT_EQ(lignes[1], illisible);
    EXPECT_EQ(lignes[2], reponse);
    EXPECT_EQ(lignes[3], reponse);

    // A configuration file nested too deeply ends the program with status 2 and a message on
    // standard error, unlike a bad command line, which only costs an error answer.
    const std::string config = dossier + "/config.json";
    std::ofstream(config) << imbrique(50000, true);
    Lancement c{{TARVENN_BANC, "--config", config, "--donnees", dossier + "/donnees"}};
    c.erreur = dossier + "/erreurs.txt";
    EXPECT_EQ(executer(c), 2);
    EXPECT_NE(lire_fichier(c.erreur).find("configuration illisible"), std::string::npos);
}

TEST(Banc, ArgumentsManquants) {
    // Status 2 covers both a call with no arguments and a configuration path that does not exist.
    EXPECT_EQ(executer(Lancement({TARVENN_BANC})), 2);
    EXPECT_EQ(executer(Lancement({TARVENN_BANC, "--config", "/nulle/part.json", "--donnees", "/tmp"})), 2);
}

}  // namespace
}  // namespace tarvenn::essai
