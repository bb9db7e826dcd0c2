// The sealed end-to-end files under rotating keys: writing, reading back, rotation, and refusals.
#include "e2e/fichiers_e2e.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "coffre/fichiers_locaux.h"
#include "e2e/coffre_essai.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn::e2e {
namespace {

// Checks how the sealed files and the key item in the vault change together. Each seal makes a new
// key, stores it as `courant`, moves the former one to `precedent`, and puts the file in place
// only once the vault has accepted the keys. Both file names share that one item, so sealing
// either file ages the other. The tests put saved bytes back by hand to find out which keys still
// open them, then damage the file, the item or the vault and compare the errors.
std::string charger_brut_fichier(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
// Writes around the sealing code, so the keys in the vault do not rotate.
void ecrire_brut(const std::filesystem::path& p, const std::string& octets) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << octets;
}

class FichiersE2e : public ::testing::Test {
  protected:
    // Gives the error as display text; charger_fichier_e2e gives a typed error with a genre
    // instead.
    std::expected<std::string, std::string> charger_etat() { return charger_etat_bin(dossier, coffre); }
    // A failed ASSERT here leaves only this helper: the test is marked failed but goes on.
    void sceller(std::string_view clair, std::string_view nom = fichier_etat) {
        auto r = sceller_fichier_e2e(dossier, coffre, clair, nom);
        ASSERT_TRUE(r) << r.error();
    }

    fakes::DossierTemporaire temporaire;
    // Neither of the two levels is created by the fixture, so the first seal has to make them.
    std::filesystem::path dossier = temporaire.chemin() / "donnees" / "e2e";
    essai::CoffreEssai coffre;
};

TEST_F(FichiersE2e, EcritureLectureEtRotation) {
    sceller("premier");
    // ordered_json keeps the members in their stored order, so the dump compared further down also
    // checks that `courant` comes before `precedent`.
    auto cles = nlohmann::ordered_json::parse(coffre.secret("cle-e2e"));
    ASSERT_EQ(cles.size(), 1u) << cles.dump();
    // 32 bytes in padded base64 take 11 groups of 4 characters, which is 44.
    EXPECT_EQ(cles["courant"].get<std::string>().size(), 44u);
    EXPECT_EQ(charger_etat().value_or("?"), "premier");
    const std::string ancien = charger_brut_fichier(dossier / "etat.bin");
    // The explicit length keeps the final zero byte; without it the string would stop after 5
    // characters.
    EXPECT_EQ(ancien.substr(0, 6), std::string("KZVv1\0", 6));
    EXPECT_EQ(std::filesystem::status(dossier).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(dossier / "etat.bin").permissions() & std::filesystem::perms::all,
              coffre::droits_fichier_prive);

    sceller("second");
    auto apres = nlohmann::ordered_json::parse(coffre.secret("cle-e2e"));
    EXPECT_EQ(apres.dump(),
              nlohmann::ordered_json({{"courant", apres["courant"]}, {"precedent", cles["courant"]}}).dump());
    EXPECT_EQ(charger_etat().value_or("?"), "second");

    // The file sealed one write ago opens with `precedent`; two writes later it no longer opens.
    const std::string recent = charger_brut_fichier(dossier / "etat.bin");
    ecrire_brut(dossier / "etat.bin", ancien);
    EXPECT_EQ(charger_etat().value_or("?"), "premier");
    // Sealing the other file rotates the shared keys too. With K1, K2 and K3 for the three seals,
    // the item now holds K3 and K2: `ancien`, under K1, is lost, while `recent`, under K2, still
    // opens.
    sceller("troisieme", fichier_attente);
    ecrire_brut(dossier / "etat.bin", ancien);
    EXPECT_EQ(charger_etat().error(), "État de l'espace Personnel illisible sur cet appareil.");
    ecrire_brut(dossier / "etat.bin", recent);
    EXPECT_EQ(charger_etat().value_or("?"), "second");
}

TEST_F(FichiersE2e, AttenteNOuvrePlusApresDeuxSauvegardes) {
    sceller("ajout", fichier_attente);
    EXPECT_EQ(charger_fichier_e2e(dossier, coffre, fichier_attente).value_or("?"), "ajout");
    // The addition is under the first key. This save moves that key to `precedent`, and the next
    // one drops it.
    sceller("etat 1");
    sceller("etat 2");
    auto lu = charger_fichier_e2e(dossier, coffre, fichier_attente);
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error().genre, EchecFichierE2e::illisible);
}

TEST_F(FichiersE2e, FichiersRefuses) {
    EXPECT_EQ(charger_etat().error(), "Espace Personnel non ouvert sur cet appareil.");
    sceller("contenu");
    const std::string bon = charger_brut_fichier(dossier / "etat.bin");

    struct Cas {
        const char* nom;
        std::string octets;
    };
    std::string altere = bon;
    altere[altere.size() - 1] ^= 0x01;
    std::string etranger_clair = "contenu";
    // A well-formed file under a key the vault does not hold, so only the key can make it fail.
    const auto etranger = sceller_fichier(
        CleScellement{7},
        std::span(reinterpret_cast<const std::uint8_t*>(etranger_clair.data()), etranger_clair.size()));
    const std::vector<Cas> cas{
        {"tag altéré", altere},
        {"clé étrangère", std::string(etranger.begin(), etranger.end())},
        {"trop court", bon.substr(0, 10)},
        {"vide", ""},
    };
    // An empty file counts as unreadable, not as absent: a missing file gave the other text at the
    // top of this test.
    for (const auto& c : cas) {
        ecrire_brut(dossier / "etat.bin", c.octets);
        auto lu = charger_etat();
        ASSERT_FALSE(lu) << c.nom;
        EXPECT_EQ(lu.error(), "État de l'espace Personnel illisible sur cet appareil.") << c.nom;
        EXPECT_EQ(charger_brut_fichier(dossier / "etat.bin"), c.octets)
            << c.nom << ": the file is left as it is";
    }

    // With the good bytes back, the errors that follow can come only from the key item or the
    // vault.
    ecrire_brut(dossier / "etat.bin", bon);
    const std::string cles = coffre.secret("cle-e2e");
    coffre.secrets.erase("cle-e2e");
    EXPECT_EQ(charger_etat().error(), "État de l'espace Personnel illisible sur cet appareil.");
    coffre.secrets["cle-e2e"] = "{pas du json";
    EXPECT_EQ(charger_etat().error(), "clé e2e corrompue");
    // The valid item returns before reading is blocked, so the last error is the vault's own.
    coffre.secrets["cle-e2e"] = cles;
    coffre.lecture_en_erreur = true;
    EXPECT_EQ(charger_etat().error(), "trousseau verrouillé");
}

TEST_F(FichiersE2e, ClesMalFormeesLuesCommeAbsentes) {
    const std::string k32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // bytes 0..31
    struct Cas {
        std::string valeur;
        bool courant;
        bool precedent;
    };
    // Each key is judged alone: in the second case `courant` lacks its padding and is dropped,
    // while `precedent` is kept. The third holds 31 bytes instead of 32 and a number in place of
    // text; the fourth uses - and _, which are outside the standard base64 alphabet.
    const std::vector<Cas> cas{
        {R"({"courant":")" + k32 + R"(","precedent":")" + k32 + R"("})", true, true},
        {R"({"courant":")" + k32.substr(0, 43) + R"(","precedent":")" + k32 + R"("})", false, true},
        {R"({"courant":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==","precedent":1})", false, false},
        {R"({"courant":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh-_"})", false, false},
        {R"([")" + k32 + R"("])", false, false},
        {"null", false, false},
    };
    for (const auto& c : cas) {
        coffre.secrets["cle-e2e"] = c.valeur;
        auto cles = charger_cles_e2e(coffre);
        // Valid JSON of the wrong shape is a success with no keys, whereas text that is not JSON
        // is an error.
        ASSERT_TRUE(cles) << c.valeur;
        EXPECT_EQ(cles->courant.has_value(), c.courant) << c.valeur;
        EXPECT_EQ(cles->precedent.has_value(), c.precedent) << c.valeur;
    }
}

TEST_F(FichiersE2e, EchecDuCoffreLaisseLaCibleIntacte) {
    sceller("avant");
    const std::string cles = coffre.secret("cle-e2e");
    coffre.ecriture_en_erreur = true;
    // Called directly because the sceller helper asserts success.
    auto r = sceller_fichier_e2e(dossier, coffre, "apres", fichier_etat);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "trousseau en lecture seule");
    EXPECT_EQ(coffre.secret("cle-e2e"), cles);
    EXPECT_EQ(charger_etat().value_or("?"), "avant");
    // The temporary file of the abandoned write is gone: only the target is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dossier), {}), 1);

    coffre.ecriture_en_erreur = false;
    // A corrupt item stops the seal too; it is not treated as an empty one and replaced by a new
    // key.
    coffre.secrets["cle-e2e"] = "pas du json";
    EXPECT_EQ(sceller_fichier_e2e(dossier, coffre, "apres", fichier_etat).error(), "clé e2e corrompue");
}

}  // namespace
}  // namespace tarvenn::e2e
