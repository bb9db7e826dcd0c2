// Runs inside avec-trousseau: a private session bus and keyring daemon of its own.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "coffre/coffre_trousseau.h"
#include "coffre/magasin_secret_service.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn {
namespace {

// What the command prints on its standard output; the command line is fixed text of the test.
std::string sortie(const std::string& commande) {
    // An empty result stands for a command that could not start as well as for one that printed
    // nothing.
    std::string texte;
    FILE* f = ::popen(commande.c_str(), "r");
    if (f == nullptr) return texte;
    char tampon[4096];
    std::size_t n;
    // The count from fread bounds each append, so a last partial block comes through exactly.
    while ((n = std::fread(tampon, 1, sizeof tampon, f)) > 0)
        texte.append(tampon, n);
    ::pclose(f);
    return texte;
}

// Standard error is dropped, so an item that does not exist reads as an empty text; the tests
// compare with "" to show that an item is gone.
std::string chercher(std::string_view element) {
    return sortie("secret-tool lookup service 'Tarvenn Phone' account " + std::string(element) +
                  " 2>/dev/null");
}

// The shell puts the text between single quotes and printf takes it as its format: an octal escape
// such as \377 becomes one byte, and the text must hold neither a single quote nor a stray percent
// sign. ASSERT_EQ needs a void function, and its failure ends this helper, not the calling test.
void planter(std::string_view element, std::string_view texte_shell) {
    ASSERT_EQ(std::system(("printf '" + std::string(texte_shell) +
                           "' | secret-tool store --label=ancien service 'Tarvenn Phone' account " +
                           std::string(element))
                              .c_str()),
              0);
}

// The real keyring, with every change recorded.
class MagasinObserve final : public coffre::MagasinElements {
  public:
    explicit MagasinObserve(std::vector<std::string>& changements)
        : reel_(coffre::creer_magasin_secret_service()), changements_(changements) {}
    std::expected<std::optional<std::string>, std::string> charger_element(std::string_view e) override {
        return reel_->charger_element(e);
    }
    std::expected<void, std::string> ecrire_element(std::string_view e, std::string_view t) override {
        // Recorded before the call is passed on, so a refused change, or the erasure of an item
        // that is not there, is listed too.
        changements_.push_back("écrit " + std::string(e));
        return reel_->ecrire_element(e, t);
    }
    std::expected<void, std::string> effacer_element(std::string_view e) override {
        changements_.push_back("effacé " + std::string(e));
        return reel_->effacer_element(e);
    }

  private:
    std::unique_ptr<coffre::MagasinElements> reel_;
    std::vector<std::string>& changements_;
};

class CoffreSessionTest : public ::testing::Test {
  protected:
    // Items outlive the vault that wrote them, so whatever an earlier test left is erased first.
    // Erasing an absent item must succeed, or the setup would fail on an empty keyring.
    void SetUp() override {
        auto magasin = coffre::creer_magasin_secret_service();
        for (std::string_view e : {"secrets", "secrets-relais", "compte-sip", "compte-standard",
                                   "dorsaline-poste", "cle-chiffrement-locale", "dorsaline-identification"})
            ASSERT_TRUE(magasin->effacer_element(e).has_value());
    }
    // Each call builds a new vault over the same keyring and mark file, which imitates another
    // start of the application.
    CoffrePartage coffre(std::string construction = "0.2.12|1|1") {
        return std::make_shared<CoffreTrousseau>(
            std::make_unique<MagasinObserve>(changements),
            coffre::MarqueConfiguree{dossier.chemin() / "coffre-construction.json", std::move(construction)});
    }

    fakes::DossierTemporaire dossier;
    std::vector<std::string> changements;
};

TEST_F(CoffreSessionTest, EcritureVisibleDansLeTrousseau) {
    auto c = creer_coffre_session(std::nullopt);
    ASSERT_TRUE(c->ecrire_secret("a", "b").has_value());
    EXPECT_EQ(chercher("secrets"), R"({"a":"b"})");
    ASSERT_TRUE(c->ecrire_secret("a", "c").has_value());
    EXPECT_EQ(chercher("secrets"), R"({"a":"c"})");
    // One item, replaced in place.
    const auto items = sortie("secret-tool search --all service 'Tarvenn Phone' account secrets 2>&1");
    // Each item found is listed under its object path in brackets, so the first and last "[/" fall
    // at the same place when there is a single item.
    EXPECT_EQ(items.find("[/"), items.rfind("[/")) << items;
    EXPECT_EQ(creer_coffre_session(std::nullopt)->charger_secret("a").value(), "c");
}

TEST_F(CoffreSessionTest, ElementPlanteParUnAutreOutilRemplaceSurPlace) {
    planter("secrets", R"({"x":"y"})");
    auto c = creer_coffre_session(std::nullopt);
    EXPECT_EQ(c->charger_secret("x").value(), "y");
    ASSERT_TRUE(c->ecrire_secret("a", "b").has_value());
    EXPECT_EQ(chercher("secrets"), R"({"a":"b","x":"y"})");
    const auto items = sortie("secret-tool search --all service 'Tarvenn Phone' account secrets 2>&1");
    EXPECT_EQ(items.find("[/"), items.rfind("[/")) << items;
}

TEST_F(CoffreSessionTest, MigrationDUnAncienElement) {
    planter("compte-sip", R"({"u":"1001"})");
    planter("cle-chiffrement-locale", "AAEC");
    auto c = coffre();
    EXPECT_EQ(c->charger_secret("compte-sip").value(), R"({"u":"1001"})");
    // The old item's name becomes a key and its whole text a string value, hence the escaped
    // quotes: the JSON inside is not merged into the table.
    EXPECT_EQ(chercher("secrets"), R"({"cle-chiffrement-locale":"AAEC","compte-sip":"{\"u\":\"1001\"}"})");
    EXPECT_EQ(chercher("compte-sip"), "");
    EXPECT_EQ(chercher("cle-chiffrement-locale"), "");
}

TEST_F(CoffreSessionTest, RelaisSeulDevientLElementRegroupe) {
    planter("secrets-relais", R"({"a":"b"})");
    EXPECT_EQ(coffre()->charger_secret("a").value(), "b");
    EXPECT_EQ(chercher("secrets"), R"({"a":"b"})");
    EXPECT_EQ(chercher("secrets-relais"), "");
}

TEST_F(CoffreSessionTest, ReappropriationUneFoisParConstruction) {
    planter("secrets", R"({"a":"b"})");
    EXPECT_EQ(coffre("v1")->charger_secret("a").value(), "b");
    // The relay copy exists before the grouped item is erased and goes once that item is written
    // again, so one of the two holds the table at each step. The legacy names come last. The first
    // entry clears a possible old relay; it is listed although nothing was there.
    EXPECT_EQ(changements,
              (std::vector<std::string>{"effacé secrets-relais", "écrit secrets-relais", "effacé secrets",
                                        "écrit secrets", "effacé secrets-relais", "effacé compte-sip",
                                        "effacé compte-standard", "effacé dorsaline-poste",
                                        "effacé cle-chiffrement-locale", "effacé dorsaline-identification"}));
    EXPECT_EQ(chercher("secrets"), R"({"a":"b"})");
    EXPECT_EQ(chercher("secrets-relais"), "");
    changements.clear();
    EXPECT_EQ(coffre("v1")->charger_secret("a").value(), "b");
    EXPECT_TRUE(changements.empty());
}

TEST_F(CoffreSessionTest, ContenusIllisibles) {
    planter("secrets", "[]");
    auto c = coffre();
    EXPECT_EQ(c->charger_secret("a").error(), "coffre illisible : secrets regroupés corrompus");
    // A write must fail as well: saving a new table here would destroy content that could not be
    // read.
    EXPECT_EQ(c->ecrire_secret("a", "b").error(), "coffre illisible : secrets regroupés corrompus");
    EXPECT_EQ(chercher("secrets"), "[]");

    planter("secrets", R"(\377\376)");
    const auto r = creer_coffre_session(std::nullopt)->charger_secret("a");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("coffre illisible : ")) << r.error();
}

TEST_F(CoffreSessionTest, EffacementDUnNomAncien) {
    auto c = creer_coffre_session(std::nullopt);
    ASSERT_TRUE(c->ecrire_secret("a", "b").has_value());
    // Planted after the vault has loaded, so the name is missing from its table and the erasure
    // has to reach the separate legacy item.
    planter("compte-sip", "reste");
    ASSERT_TRUE(c->effacer_secret("compte-sip").has_value());
    EXPECT_EQ(chercher("compte-sip"), "");
    ASSERT_TRUE(c->effacer_secret("a").has_value());
    // Removing the last name leaves an empty table in the keyring; the grouped item itself stays.
    EXPECT_EQ(chercher("secrets"), "{}");
}

}  // namespace
}  // namespace tarvenn
