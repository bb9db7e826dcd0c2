// Reloading the switch's directory from the fake phone API: tags sent or not, 304 that changes nothing,
// unreadable answers that keep the old directory, revocation and return, the kept file, the media relay.
#include <atomic>
#include <fstream>
#include <thread>

#include "coeur/acces_coeur.h"
#include "coeur/compteur_instantanes.h"
#include "essai_standard.h"
#include "fakes/attente.h"
#include "services_standard_factices.h"
#include "standard/acces_standard.h"
#include "standard/annuaire_standard.h"
#include "standard/fichier_annuaire.h"
#include "standard/identite_poste.h"
#include "standard/module_standard.h"

namespace tarvenn::standard {
namespace {

// Fixture for the directory reload: a test queues answers on the fake API, calls relire(), then
// looks at the cached record, the file on disk, the number of snapshots and the requests received.
class AnnuaireTest : public EssaiStandard {
  protected:
    AnnuaireTest() { client->services = faux; }
    bool relire() { return executer(relire_annuaire_standard(client)); }
    // The snapshots published (the window is sent only those that changed).
    std::size_t publications() { return publiees.nombre(); }
    // The lock taken here lasts until the end of the statement, so it is free again before any
    // reload. garde() follows the same rule and returns a copy that can be compared without
    // holding it.
    void garder(coeur::AnnuaireGarde g) {
        (*standard::cache_standard(*coeur).verrouiller())->annuaire_garde = std::move(g);
    }
    coeur::AnnuaireGarde garde() { return (*standard::cache_standard(*coeur).verrouiller())->annuaire_garde; }
    std::filesystem::path fichier() { return dossier.chemin() / "annuaire-standard.json"; }

    std::shared_ptr<ServicesStandardFactices> faux = std::make_shared<ServicesStandardFactices>();
    coeur::CompteurInstantanes publiees{*coeur};
};

// Without relier() the reload reports failure and must not reach the network at all.
TEST_F(AnnuaireTest, SansLienRienNEstEnvoye) {
    EXPECT_FALSE(relire());
    EXPECT_TRUE(api.recues().empty());
}

TEST_F(AnnuaireTest, EtiquetteEnvoyeeSeulementQuandUtilisable) {
    relier();
    struct Cas {
        uint32_t schema;
        std::string etag;
        bool envoyee;
    };
    // A tag goes out only with schema 2 or above and when it is non-empty and fit for a header. A
    // carriage return or line feed inside the value would end the header early, and the accented
    // letter is refused too.
    const std::vector<Cas> cas = {{2, "W/\"abc\"", true}, {3, "\"x\"", true},    {1, "\"x\"", false},
                                  {0, "\"x\"", false},    {2, "", false},        {2, "\"é\"", false},
                                  {2, "\"a\rb\"", false}, {2, "\"a\nb\"", false}};
    api.toujours("GET /postes/annuaire", {304, ""});
    for (const auto& c : cas) {
        // The record holds a tag but no directory, so the choice is seen to rest on the schema and
        // the tag alone.
        garder({"v", c.etag, std::nullopt, c.schema});
        EXPECT_TRUE(relire());
        auto recue = api.recues().back();
        EXPECT_EQ(recue.a_entete("if-none-match"), c.envoyee) << c.schema << " " << c.etag;
        if (c.envoyee) {
            EXPECT_EQ(recue.entete("if-none-match"), c.etag);
        }
    }
    // After eight reloads all answered 304, nothing was published and no file was written.
    EXPECT_EQ(publications(), 0u);
    EXPECT_FALSE(std::filesystem::exists(fichier()));
}

TEST_F(AnnuaireTest, RelectureRevocationEtRetour) {
    relier();
    // The seven answers are served in the order they are queued, one per relire() below, so adding
    // or removing a reload shifts all the later ones.
    api.ajouter(
        "GET /postes/annuaire",
        {200,
         R"({"version":"3","cabinets":[{"cabinet":"c1","postes":[{"cible":"201","nom":"Accueil"}]}]})",
         "application/json",
         {{"ETag", "\"v3\""}}});
    api.ajouter("GET /postes/annuaire", {304, ""});
    api.ajouter("GET /postes/annuaire", {200, "[]"});
    api.ajouter("GET /postes/annuaire", {200, "pas du JSON"});
    api.ajouter("GET /postes/annuaire", {500, "{}"});
    api.ajouter("GET /postes/annuaire", {401, R"({"motif":"revoque"})"});
    api.ajouter("GET /postes/annuaire", {200, R"({"version":"4"})"});

    EXPECT_TRUE(relire());
    auto g = garde();
    EXPECT_EQ(g.version, "3");
    EXPECT_EQ(g.etag, "\"v3\"");
    EXPECT_EQ(g.schema, 2u);
    ASSERT_TRUE(g.annuaire.has_value());
    EXPECT_EQ(g.annuaire->cabinets.at(0).postes.at(0).nom, "Accueil");
    // The file goes through the core's writer, which is emptied before the file is read back.
    coeur->ecrivain.vider();
    EXPECT_EQ(lire_annuaire_garde([&] {
                  std::ifstream f(fichier());
                  return std::string((std::istreambuf_iterator<char>(f)), {});
              }()),
              g);
    EXPECT_GE(faux->recalculs, 1);
    // This local hides the fixture's counter of the same name; publications() still reads the
    // counter.
    const auto publiees = publications();
    EXPECT_EQ(publiees, 1u);

    EXPECT_TRUE(relire());  // 304
    EXPECT_EQ(api.recues().back().entete("if-none-match"), "\"v3\"");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(relire());  // array, not JSON, 500: the old directory stays
    EXPECT_EQ(garde(), g);
    EXPECT_EQ(publications(), publiees);
    // The last failed attempt still sent the old tag, so failures lose neither the directory nor
    // its tag.
    EXPECT_EQ(api.recues().back().entete("if-none-match"), "\"v3\"");

    EXPECT_FALSE(relire());  // 401: revoked
    // Revocation clears the record, removes the file and publishes once more. The file must be
    // gone when relire() returns, with no vider() in between.
    EXPECT_EQ(garde(), coeur::AnnuaireGarde{});
    EXPECT_FALSE(std::filesystem::exists(fichier()));
    EXPECT_EQ(publications(), publiees + 1);
    // The account secret stays in the vault.
    EXPECT_EQ(coffre->secrets.count("compte-standard"), 1u);

    EXPECT_TRUE(relire());  // later, the directory comes back, without a tag
    EXPECT_FALSE(api.recues().back().a_entete("if-none-match"));
    EXPECT_EQ(garde().version, "4");
    // The new answer carries no ETag, so none is kept: the old "v3" must not be paired with
    // version 4.
    EXPECT_FALSE(garde().etag.has_value());
    coeur->ecrivain.vider();
    EXPECT_TRUE(std::filesystem::exists(fichier()));
}

TEST_F(AnnuaireTest, FichierGardeRelu) {
    // Fills nested lists, optional members and the free-form chiffrement value, so that a field
    // lost in writing or reading breaks the equality below.
    coeur::AnnuairePostes a;
    a.version = "5";
    a.cabinets.push_back({"c1",
                          "org",
                          {{"Accueil", "201", {"Nord"}, true, false, {"Dr A"}}},
                          "qor.c1",
                          ChoixEnregistrement::demande,
                          {{"m1", "Marie", "201", true}}});
    a.sortie = {"e1", {{"e1", "Nord", "c1", "0262", true, "15", "1 rue", false}}, false, 4};
    a.avertissements = {"attention"};
    a.contacts = {{"Dr B", "Médecin", {{"Portable", "0692"}}, {"Sud"}, "c1", std::nullopt}};
    a.stun = "stun:x.example";
    a.chiffrement = nlohmann::ordered_json{{"version", 1}};
    coeur::AnnuaireGarde g{"5", "\"t\"", a, 2};
    const auto texte = texte_annuaire_garde(g);
    EXPECT_EQ(lire_annuaire_garde(texte), g);
    EXPECT_NE(texte.find("\n  \"etag\": \"\\\"t\\\"\",\n"), std::string::npos);
    // Members in any order, unknown ones ignored, absent ones empty; a wrong kind gives the empty record.
    auto partiel =
        lire_annuaire_garde(R"({"schema":2,"x":1,"annuaire":{"cabinets":[{"cabinet":"c"}]},"version":"1"})");
    EXPECT_EQ(partiel.schema, 2u);
    EXPECT_EQ(partiel.annuaire->cabinets.at(0).cabinet, "c");
    EXPECT_FALSE(partiel.etag.has_value());
    // One member of the wrong kind, here a number for version, discards the whole record and not
    // just that member. A missing file gives the same empty record.
    EXPECT_EQ(lire_annuaire_garde(R"({"version":3})"), coeur::AnnuaireGarde{});
    EXPECT_EQ(lire_annuaire_garde("pas du JSON"), coeur::AnnuaireGarde{});
    EXPECT_EQ(charger_annuaire_garde(dossier.chemin()), coeur::AnnuaireGarde{});
}

TEST_F(AnnuaireTest, PermissionDeRelecture) {
    EXPECT_TRUE(relecture_annuaire_permise(*coeur, 60));
    // The clock moves in milliseconds and the limit is in seconds: 59,999 ms is refused and 60,000
    // allowed. The refused call must not restart the wait, or the next one would fail. The last
    // call is refused because a reload was granted just before.
    horloge->avancer(59'999);
    EXPECT_FALSE(relecture_annuaire_permise(*coeur, 60));
    horloge->avancer(1);
    EXPECT_TRUE(relecture_annuaire_permise(*coeur, 60));
    EXPECT_FALSE(relecture_annuaire_permise(*coeur, 600));
}

// The phone-API cache has a lock of its own: the reload throttle and the device identifier answer while
// another thread holds the calls' state.
TEST_F(AnnuaireTest, CacheDuStandardLibreSousLEtat) {
    std::atomic<bool> fini = false;
    auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
    std::thread t([&] {
        EXPECT_TRUE(relecture_annuaire_permise(*coeur, 60));
        EXPECT_EQ(identifiant_appareil(*coeur).size(), 32u);
        fini = true;
    });
    // The result is stored first, then the state is released and the thread joined. Releasing
    // before join() matters: a thread blocked on the state could otherwise never finish, and the
    // test would hang instead of failing.
    const bool libre = essai::attendre_que([&] { return fini.load(); });
    e.liberer();
    t.join();
    EXPECT_TRUE(libre);
}

TEST_F(AnnuaireTest, RelaisMediaChangeSansAppelOuvert) {
    relier();
    auto& moteur = relier_moteur();
    api.ajouter("GET /postes/annuaire", {200, R"({"reseau":{"stun":"stun:a.example"}})"});
    ASSERT_TRUE(relire());
    ASSERT_TRUE(moteur.attendre_requetes(1));
    EXPECT_EQ(moteur.requetes()[0].commande, "uastun");
    EXPECT_NE(moteur.requetes()[0].params.find("stun:a.example"), std::string::npos);

    // With a call open the new server is kept but the engine is not asked, now or later.
    {
        // The braces end the life of the lock before relire() runs.
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        coeur::creer_appel(e->appels, Sens::entrant, "sip:1@x", std::nullopt, std::nullopt, 1);
    }
    api.ajouter("GET /postes/annuaire", {200, R"({"reseau":{"stun":"stun:b.example"}})"});
    ASSERT_TRUE(relire());
    EXPECT_EQ(garde().annuaire->stun, "stun:b.example");
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        // Giving the call an end time closes it. The next answer names the same server b as the
        // kept directory, so there is no change to pass on and the engine's request count stays at
        // 1.
        e->appels.appels.back().fin = 2;
    }
    api.ajouter("GET /postes/annuaire", {200, R"({"reseau":{"stun":"stun:b.example"}})"});
    ASSERT_TRUE(relire());
    EXPECT_EQ(moteur.requetes().size(), 1u);
}

}  // namespace
}  // namespace tarvenn::standard
