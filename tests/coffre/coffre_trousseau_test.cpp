/*
 * Exercises the vault's load, migration, write and erase rules over a store held in memory, then
 * the vault kept in a file and the text that identifies a build. A typical test seeds the store,
 * builds a vault through the fixture and runs an operation, which triggers the load; it then
 * compares the result with the store's items, its ordered list of changes and the mark file. The
 * store works on the test's own state, so a test can make it fail or recover under a live vault,
 * and a second vault finds what the first one left.
 */
#include "coffre/coffre_trousseau.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "coffre/fichiers_locaux.h"
#include "fakes/dossier_temporaire.h"
#include "magasin_memoire.h"

namespace tarvenn {
namespace {

using coffre::EtatMagasin;
using Changements = std::vector<std::string>;

constexpr std::string_view corrompu = "coffre illisible : secrets regroupés corrompus";

// A missing file reads as an empty text, so comparing with a full mark also proves that the file
// was written.
std::string contenu(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class CoffreTrousseauTest : public ::testing::Test {
  protected:
    std::filesystem::path marque() const { return dossier.chemin() / "coffre-construction.json"; }

    // A new vault on the same state and mark file acts as a restart; passing another construction
    // acts as a start after an update.
    std::unique_ptr<CoffreTrousseau> coffre(std::string construction = "0.2.12|100|7") {
        return std::make_unique<CoffreTrousseau>(std::make_unique<coffre::MagasinMemoire>(magasin),
                                                 coffre::MarqueConfiguree{marque(), std::move(construction)});
    }
    void marquer(std::string_view texte) { dossier.ecrire("coffre-construction.json", texte); }

    fakes::DossierTemporaire dossier;
    EtatMagasin magasin;
};

TEST_F(CoffreTrousseauTest, PremierDemarrage) {
    auto c = coffre();
    // A name that is not stored is a success without a value, distinct from a load error. Loading
    // an empty store writes no item, yet it does record the build in the mark file.
    EXPECT_EQ(c->charger_secret("occupant-poste").value(), std::nullopt);
    EXPECT_TRUE(magasin.changements.empty());
    EXPECT_EQ(contenu(marque()), R"({"construction":"0.2.12|100|7"})");
    ASSERT_TRUE(c->ecrire_secret("a", "b").has_value());
    EXPECT_EQ(magasin.elements.at("secrets"), R"({"a":"b"})");
    EXPECT_EQ(c->charger_secret("a").value(), "b");
    // A second vault of the same build finds everything and changes nothing.
    magasin.changements.clear();
    EXPECT_EQ(coffre()->charger_secret("a").value(), "b");
    EXPECT_TRUE(magasin.changements.empty());
}

TEST_F(CoffreTrousseauTest, MigrationDesAnciensElements) {
    magasin.elements = {{"compte-sip", "{\"u\":1}"}, {"cle-chiffrement-locale", "AAEC"}};
    auto c = coffre();
    // Asking for one name loads and migrates all the legacy items found, so compte-sip moves as
    // well.
    EXPECT_EQ(c->charger_secret("cle-chiffrement-locale").value(), "AAEC");
    EXPECT_EQ(magasin.elements,
              (std::map<std::string, std::string, std::less<>>{
                  {"secrets", R"({"cle-chiffrement-locale":"AAEC","compte-sip":"{\"u\":1}"})"}}));
    // The grouped item is written before any old one is erased; an interruption between the two
    // steps would leave duplicates rather than lose a secret.
    EXPECT_EQ(magasin.changements,
              (Changements{"écrit secrets", "effacé compte-sip", "effacé cle-chiffrement-locale"}));
    EXPECT_EQ(contenu(marque()), R"({"construction":"0.2.12|100|7"})");
}

TEST_F(CoffreTrousseauTest, MigrationSansRelectureIdentiqueGardeLesAnciens) {
    magasin.elements = {{"dorsaline-identification", "cle"}};
    // What is written under this name is stored altered, so reading it back does not match. The
    // legacy item must then stay, since it is the remaining good copy, while the vault still
    // answers with the value it loaded.
    magasin.ecriture_alteree = "secrets";
    EXPECT_EQ(coffre()->charger_secret("dorsaline-identification").value(), "cle");
    EXPECT_TRUE(magasin.elements.contains("dorsaline-identification"));
}

TEST_F(CoffreTrousseauTest, EchecDeChargementReessayeEnsuite) {
    magasin.elements = {{"compte-standard", "x"}};
    // One unreadable legacy item fails the whole load. Treating it as absent would let the
    // migration finish without its value and mark the build as done.
    magasin.lecture_refusee = {"compte-standard"};
    auto c = coffre();
    EXPECT_EQ(c->charger_secret("compte-standard").error(), "coffre illisible : refusé");
    EXPECT_EQ(c->ecrire_secret("a", "b").error(), "coffre illisible : refusé");
    EXPECT_TRUE(magasin.elements.contains("compte-standard"));
    EXPECT_FALSE(std::filesystem::exists(marque()));
    // The keyring answers again: the next operation loads.
    magasin.lecture_refusee.clear();
    EXPECT_EQ(c->charger_secret("compte-standard").value(), "x");

    EtatMagasin absent;
    absent.service_absent = true;
    CoffreTrousseau sans_service(std::make_unique<coffre::MagasinMemoire>(absent), std::nullopt);
    // Even an erasure loads first, which is why the error speaks of reading and not of erasing.
    EXPECT_EQ(sans_service.effacer_secret("a").error(), "coffre illisible : refusé");
    absent.service_absent = false;
    EXPECT_TRUE(sans_service.effacer_secret("a").has_value());
}

TEST_F(CoffreTrousseauTest, NouvelleConstructionRecreeLElementRegroupe) {
    magasin.elements = {{"secrets", R"({"a":"b"})"}, {"compte-sip", "reste"}};
    marquer(R"({"construction":"0.2.11|90|3"})");
    EXPECT_EQ(coffre()->charger_secret("a").value(), "b");
    // The in-memory store lists erasures that removed something, so the absent legacy names do not
    // appear. The leftover compte-sip is erased without being merged, because an existing grouped
    // item takes precedence.
    EXPECT_EQ(magasin.changements, (Changements{"écrit secrets-relais", "effacé secrets", "écrit secrets",
                                                "effacé secrets-relais", "effacé compte-sip"}));
    EXPECT_EQ(magasin.elements.at("secrets"), R"({"a":"b"})");
    EXPECT_EQ(contenu(marque()), R"({"construction":"0.2.12|100|7"})");

    // Unknown members are ignored; a mark without `construction` counts as unreadable.
    for (std::string_view m :
         {R"({"autre":1,"construction":"0.2.12|100|7"})", R"({"version":"0.2.12|100|7"})"}) {
        marquer(m);
        magasin.changements.clear();
        EXPECT_EQ(coffre()->charger_secret("a").value(), "b");
        // The first mark names the current build, so nothing changes; the second lacks the
        // expected member, so the item is created again.
        EXPECT_EQ(magasin.changements.empty(), m.starts_with(R"({"autre")")) << m;
    }
}

TEST_F(CoffreTrousseauTest, RecreationEnEchec) {
    struct Cas {
        std::string nom;
        std::function<void(EtatMagasin&)> regler;
        std::string raison;
    };
    // Each case breaks a different step of the re-creation: writing the relay, reading it back,
    // erasing the grouped item, and writing it again.
    const Cas cas[] = {
        {"relais refusé", [](EtatMagasin& m) { m.ecriture_refusee = {"secrets-relais"}; },
         "écriture dans le coffre impossible : refusé"},
        {"relais mal relu", [](EtatMagasin& m) { m.ecriture_alteree = "secrets-relais"; },
         "copie de sûreté non relue"},
        {"effacement refusé", [](EtatMagasin& m) { m.effacement_refuse = {"secrets"}; },
         "effacement dans le coffre impossible (code 1)"},
        {"réécriture altérée", [](EtatMagasin& m) { m.ecriture_alteree = "secrets"; },
         "recréation de l'élément regroupé en échec, valeur restaurée"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        magasin = {};
        magasin.elements = {{"secrets", R"({"a":"b"})"}};
        c.regler(magasin);
        marquer(R"({"construction":"autre"})");
        ::testing::internal::CaptureStderr();
        // The capture covers both construction and load, so the message is caught whichever of
        // them prints it.
        auto v = coffre();
        EXPECT_EQ(v->charger_secret("a").value(), "b");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "coffre : réappropriation non faite (" + c.raison + ") ; les secrets sont intacts\n");
        // The mark is updated despite the failure, so the next start of the same build does not
        // try again.
        EXPECT_EQ(contenu(marque()), R"({"construction":"0.2.12|100|7"})");
        // The first three cases stop while the grouped item is still in place, so the relay is
        // superfluous and must be gone. In the last one the grouped item has already been erased
        // and every write to it is altered.
        if (c.nom != "réécriture altérée") {
            EXPECT_EQ(magasin.elements.at("secrets"), R"({"a":"b"})");
            EXPECT_FALSE(magasin.elements.contains("secrets-relais"));
        } else {
            // The grouped item could not be restored: the relay copy stays for the next start.
            EXPECT_EQ(magasin.elements.at("secrets-relais"), R"({"a":"b"})");
        }
    }
}

TEST_F(CoffreTrousseauTest, CopieRelaisReprise) {
    magasin.elements = {{"secrets-relais", R"({"a":"b"})"}, {"compte-sip", "ancien"}};
    marquer(R"({"construction":"0.2.12|100|7"})");
    EXPECT_EQ(coffre()->charger_secret("a").value(), "b");
    // With a current mark, the relay becomes the grouped item again and no legacy clean-up runs:
    // compte-sip is neither merged nor erased.
    EXPECT_EQ(magasin.elements, (std::map<std::string, std::string, std::less<>>{{"secrets", R"({"a":"b"})"},
                                                                                 {"compte-sip", "ancien"}}));
    // A relay copy that is not a table of texts ends the load.
    magasin.elements = {{"secrets-relais", R"({"a":1})"}};
    EXPECT_EQ(coffre()->charger_secret("a").error(), corrompu);
}

TEST_F(CoffreTrousseauTest, ElementRegroupeCorrompu) {
    for (std::string_view texte :
         {"[]", R"({"a":1})", R"({"a":"b"} x)", R"({"a":"b")", "", R"({"a":null})"}) {
        SCOPED_TRACE(texte);
        magasin = {};
        // A valid relay lies beside the damaged item to show that it does not silently replace it.
        magasin.elements = {{"secrets", std::string(texte)}, {"secrets-relais", R"({"a":"b"})"}};
        auto c = coffre();
        EXPECT_EQ(c->charger_secret("a").error(), corrompu);
        EXPECT_EQ(c->ecrire_secret("a", "c").error(), corrompu);
        EXPECT_EQ(c->effacer_secret("compte-sip").error(), corrompu);
        // Nothing is written or erased after a failed load, so the damaged text stays available as
        // it was.
        EXPECT_TRUE(magasin.changements.empty());
    }
    // A name given twice keeps the later value.
    magasin = {};
    magasin.elements = {{"secrets", R"({"a":"1","a":"2"})"}};
    EXPECT_EQ(coffre()->charger_secret("a").value(), "2");
}

TEST_F(CoffreTrousseauTest, EcritureRefuseeRestaureLeCache) {
    magasin.elements = {{"secrets", R"({"a":"b"})"}};
    auto c = coffre();
    // Loads the table before writes are refused, so the failures below come from saving and act on
    // a filled cache.
    ASSERT_TRUE(c->charger_secret("a").has_value());
    magasin.ecriture_refusee = {"secrets"};
    EXPECT_EQ(c->ecrire_secret("a", "nouveau").error(), "écriture dans le coffre impossible : refusé");
    EXPECT_EQ(c->ecrire_secret("z", "nouveau").error(), "écriture dans le coffre impossible : refusé");
    EXPECT_EQ(c->effacer_secret("a").error(), "écriture dans le coffre impossible : refusé");
    // Each refused save must undo its change in memory: the replaced value and the removed name
    // come back, and the added name z disappears. Otherwise the vault would report secrets that
    // the store does not hold.
    EXPECT_EQ(c->charger_secret("a").value(), "b");
    EXPECT_EQ(c->charger_secret("z").value(), std::nullopt);
    // An unchanged value is written again.
    magasin.ecriture_refusee.clear();
    magasin.changements.clear();
    ASSERT_TRUE(c->ecrire_secret("a", "b").has_value());
    EXPECT_EQ(magasin.changements, Changements{"écrit secrets"});
    // The store accepts writes again, so this error comes from the text: byte 0xFF cannot occur in
    // UTF-8.
    EXPECT_EQ(c->ecrire_secret("a", "\xff").error(), "écriture dans le coffre impossible : texte non UTF-8");
}

TEST_F(CoffreTrousseauTest, EffacementDesNomsAnciensEtAbsents) {
    magasin.elements = {{"secrets", R"({"turn-mot-de-passe":"x"})"}};
    auto c = coffre();
    ASSERT_TRUE(c->charger_secret("a").has_value());
    // Added after the load, which would otherwise have cleaned it up; the erasure below has to
    // find it in the store by itself.
    magasin.elements.emplace("compte-sip", "ancien");
    magasin.changements.clear();
    // Not in the table: nothing written, but the legacy item goes.
    ASSERT_TRUE(c->effacer_secret("compte-sip").has_value());
    EXPECT_EQ(magasin.changements, Changements{"effacé compte-sip"});
    ASSERT_TRUE(c->effacer_secret("nulle-part").has_value());
    ASSERT_TRUE(c->effacer_secret("turn-mot-de-passe").has_value());
    EXPECT_EQ(magasin.elements.at("secrets"), "{}");
    magasin.effacement_refuse = {"compte-standard"};
    magasin.elements.emplace("compte-standard", "ancien");
    // The name is not in the table, yet a refused erasure of its legacy item is still reported,
    // since the secret remains in the store.
    EXPECT_EQ(c->effacer_secret("compte-standard").error(), "effacement dans le coffre impossible (code 1)");
}

TEST_F(CoffreTrousseauTest, SansMarqueNiRecreationNiFichier) {
    magasin.elements = {{"secrets", R"({"a":"b"})"}};
    // Without a configured mark the build is not tracked, so loading neither creates the item
    // again nor writes a mark file.
    CoffreTrousseau c(std::make_unique<coffre::MagasinMemoire>(magasin), std::nullopt);
    EXPECT_EQ(c.charger_secret("a").value(), "b");
    EXPECT_TRUE(magasin.changements.empty());
    EXPECT_FALSE(std::filesystem::exists(marque()));
}

TEST(CoffreFichier, GardeLesSecretsDansUnFichierPrive) {
    fakes::DossierTemporaire d;
    const auto fichier = d.chemin() / "coffre.json";
    {
        auto c = creer_coffre_fichier(fichier, std::nullopt);
        ASSERT_TRUE(c->ecrire_secret("cle-chiffrement-locale", "AAEC").has_value());
        ASSERT_TRUE(c->ecrire_secret("occupant-poste", "jeton").has_value());
        // Leaves one kept and one erased name, so the second vault shows that both kinds of change
        // reached the file.
        ASSERT_TRUE(c->effacer_secret("occupant-poste").has_value());
    }
    EXPECT_EQ(std::filesystem::status(fichier).permissions(), coffre::droits_fichier_prive);
    auto relu = creer_coffre_fichier(fichier, std::nullopt);
    EXPECT_EQ(relu->charger_secret("cle-chiffrement-locale").value(), "AAEC");
    EXPECT_EQ(relu->charger_secret("occupant-poste").value(), std::nullopt);
    d.ecrire("abime.json", "pas du json");
    EXPECT_EQ(creer_coffre_fichier(d.chemin() / "abime.json", std::nullopt)->charger_secret("a").error(),
              "coffre illisible : fichier du coffre corrompu");
}

TEST(IdentiteConstruction, VersionTailleEtDate) {
    fakes::DossierTemporaire d;
    const auto exe = d.ecrire("tarvenn-phone", "12345");
    // The file clock may count from another epoch than the system clock, so the Unix time is
    // converted before it is set.
    std::filesystem::last_write_time(exe, std::filesystem::file_time_type::clock::from_sys(
                                              std::chrono::sys_seconds(std::chrono::seconds(1778000000))));
    // The parts are the given version, the size in bytes (five for "12345") and the modification
    // time in Unix seconds. Without the file, the version stands alone, with no separators.
    EXPECT_EQ(coffre::identite_construction("0.2.12", exe), "0.2.12|5|1778000000");
    EXPECT_EQ(coffre::identite_construction("0.2.12", d.chemin() / "absent"), "0.2.12");
}

}  // namespace
}  // namespace tarvenn
