// Naming a ringing caller: an incoming call goes through the core's event handling, and the identification
// API and the relay answer from their fakes.
#include <gtest/gtest.h>

#include <future>

#include "coeur/acces_coeur.h"
#include "coeur/historique_noms.h"
#include "dorsaline/acces_dorsaline.h"
#include "montage_identification.h"

namespace tarvenn::dorsaline {
namespace {

// The same number in the two forms the tests rely on: the call arrives with the national form, and
// the leading 0 gives way to +262 in what the module sends and stores. Requests carry the second
// form as `%2B262692123456`, because a bare `+` in a query can be read as a space.
constexpr const char* numero_appelant = "0692123456";
constexpr const char* numero_normalise = "+262692123456";

// GoogleTest builds a new fixture for each test, so scripted answers, the name cache and the
// pairing never carry over from one test to the next.
class IdentificationAppelant : public ::testing::Test {
  protected:
    MontageIdentification m;

    // Waits instead of reading once, since the lookup finishes on another thread. The condition
    // runs with the core's state locked, so it must not lock that state itself. A call with no
    // identification state yet does not match, because an empty optional differs from each value.
    bool identifie(const std::string& id, coeur::EtatIdentification etat) {
        return m.attendre_appel(id, [&](const coeur::Appel& a) { return a.vue.identification == etat; });
    }
};

// The answer mixes untidy spacing, relative links and links to a foreign host, to show which of
// them are changed on the way to the call, the card and the cache.
TEST_F(IdentificationAppelant, LApiDonneNomCarteEtLiensFiltres) {
    m.api.repondre(
        "/api/caller-id",
        {200,
         R"({"trouve":true,"client":{"prenom":"  Léa   Marie ","nom":" Durand ","url":"/clients/42","historique":[{"libelle":"Appel","id":"h1","url":"https://ailleurs.example/h"},{"libelle":"Mail","id":"h2","url":"/h/2"}],"sujets":[{"libelle":"S","url":"https://ailleurs.example/s"}]}})"});
    // The answer is scripted before the call arrives, because the arrival itself starts the
    // lookup.
    const auto id = m.appel_entrant(numero_appelant);
    ASSERT_TRUE(identifie(id, coeur::EtatIdentification::trouve));
    const auto a = m.appel(id);
    EXPECT_EQ(a.vue.nom, "Léa Marie Durand");
    EXPECT_EQ(a.vue.source_nom, coeur::SourceNom::dorsaline);
    ASSERT_TRUE(a.vue.client);
    EXPECT_EQ(a.vue.client->url, m.api.base() + "/clients/42");
    const auto& carte = a.vue.client->carte;
    EXPECT_EQ(carte["url"], m.api.base() + "/clients/42");
    // The foreign link of a history entry loses its key altogether, while the relative one beside
    // it is joined to the API's base. The foreign link under `sujets` is kept as received, so the
    // two lists follow different rules.
    EXPECT_FALSE(carte["historique"][0].contains("url"));
    EXPECT_EQ(carte["historique"][1]["url"], m.api.base() + "/h/2");
    EXPECT_EQ(carte["sujets"][0]["url"], "https://ailleurs.example/s");
    EXPECT_EQ(m.api.appels().front().cible, std::string("/api/caller-id?numero=%2B262692123456"));
    // The cache is keyed by the normalised number, so a later call finds the name however the
    // number was written.
    EXPECT_EQ(coeur::nom_en_cache(*m.coeur->cache_noms.verrouiller(), numero_normalise), "Léa Marie Durand");
    const auto vue = m.dernier_appel();
    EXPECT_EQ(vue["identification"], "trouve");
    EXPECT_EQ(vue["sourceNom"], "dorsaline");
    // The card keeps the raw last name with its spaces; the trimming and joining apply to the name
    // shown for the call.
    EXPECT_EQ(vue["client"]["nom"], " Durand ");
}

// An API that names its client with megabytes: the names are cut at a character's end where the answer is
// read, the name composed from them at a name's bound, and a card link too long to open whole is left out, before the call, the snapshot and the name cache
// take them.
TEST_F(IdentificationAppelant, DesNomsDeMegaOctetsEntrentBornes) {
    auto fois = [](std::string_view motif, std::size_t n) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i)
            t += motif;
        return t;
    };
    // `é` takes two bytes in UTF-8, so 750,000 of them weigh as much as the 1,500,000 single-byte
    // letters of the other fields.
    const commun::Json client = {{"prenom", fois("é", 750'000)},
                                 {"nom", fois("D", 1'500'000)},
                                 {"agence", fois("a", 1'500'000)},
                                 {"derniereActivite", fois("z", 1'500'000)},
                                 {"url", "/clients/" + fois("4", 1'500'000)}};
    m.api.repondre("/api/caller-id", {200, commun::Json{{"trouve", true}, {"client", client}}.dump()});
    const auto id = m.appel_entrant(numero_appelant);
    ASSERT_TRUE(identifie(id, coeur::EtatIdentification::trouve));
    // Each part whole at its bound on the card; the name the line shows at a name's bound.
    const std::string nom = fois("é", 79) + "…";
    const auto a = m.appel(id);
    EXPECT_EQ(a.vue.nom, nom);
    ASSERT_TRUE(a.vue.client);
    const auto& carte = a.vue.client->carte;
    // The card's parts are cut without a mark, at 80 characters for names and 120 for the other
    // texts. Joined, the two names would make 80 + 1 + 80 = 161 characters, hence the second cut
    // to 79 letters and the ellipsis.
    EXPECT_EQ(carte["prenom"], fois("é", 80));
    EXPECT_EQ(carte["nom"], fois("D", 80));
    EXPECT_EQ(carte["agence"], fois("a", 120));
    EXPECT_EQ(carte["derniereActivite"], fois("z", 120));
    // A shortened link would lead to another address, so it is dropped rather than cut.
    EXPECT_TRUE(carte["url"].is_null());
    EXPECT_EQ(coeur::nom_en_cache(*m.coeur->cache_noms.verrouiller(), numero_normalise), nom);
    EXPECT_LT(m.dernier_appel().dump().size(), 5'000u);
}

// A cached name shows at once while the API is still being asked, then gives way to the API's
// answer.
TEST_F(IdentificationAppelant, LeNomEnCachePuisLaReponse) {
    m.coeur->cache_noms.verrouiller()->entrees[numero_normalise] = EntreeNom{"Ancien Nom", 1, std::nullopt};
    // The last `true` holds the answer back until `liberer()`, which keeps the call in its
    // intermediate state long enough to be checked.
    m.api.repondre("/api/caller-id", {200, R"({"trouve":true,"client":{"nom":"Nouveau"}})", {}, true});
    const auto id = m.appel_entrant(numero_appelant);
    // Read with no wait: the cached name must already be in the snapshot when the handling of the
    // incoming call returns.
    const auto vue = m.dernier_appel();
    EXPECT_EQ(vue["nom"], "Ancien Nom");
    EXPECT_EQ(vue["identification"], "en_cours");
    EXPECT_EQ(vue["sourceNom"], "dorsaline");
    m.api.liberer();
    ASSERT_TRUE(identifie(id, coeur::EtatIdentification::trouve));
    EXPECT_EQ(m.appel(id).vue.nom, "Nouveau");
}

// A name supplied by the switchboard outranks those of the API and the relay, but the API's card
// is still attached to the call.
TEST_F(IdentificationAppelant, UnNomDuStandardResteEtLaCarteArrive) {
    m.appairer();
    m.relais.scripter("GET /contact", {{200, R"({"statut":"CONNU","nom":"Par le relais"})", {}}});
    m.api.repondre("/api/caller-id",
                   {200, R"({"trouve":true,"client":{"nom":"Durand","agence":"Nord"}})", {}});
    const auto id = m.appel_entrant(numero_appelant, "m1", std::string("Accueil"));
    ASSERT_TRUE(identifie(id, coeur::EtatIdentification::trouve));
    // Makes sure the relay was asked too, so the name is checked on a call for which both sources
    // were consulted.
    ASSERT_TRUE(m.hote->attendre([&](auto&) { return m.relais.nombre() >= 1; }));
    const auto a = m.appel(id);
    EXPECT_EQ(a.vue.nom, "Accueil");
    EXPECT_EQ(a.vue.source_nom, coeur::SourceNom::standard);
    ASSERT_TRUE(a.vue.client);
    EXPECT_EQ(a.vue.client->carte["agence"], "Nord");
}

// With the API lookup switched off in the settings, the relay alone can name the caller. It brings
// neither a card nor an identification state, so the test waits for the name itself.
TEST_F(IdentificationAppelant, LeRelaisSeulNommeSansCarte) {
    tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->reglages.identification_appelant = false;
    m.appairer();
    m.relais.scripter("GET /contact", {{200, R"({"statut":"CONNU","nom":"Paul Martin"})", {}}});
    const auto id = m.appel_entrant(numero_appelant);
    ASSERT_TRUE(m.attendre_appel(id, [](const coeur::Appel& a) { return a.vue.nom.has_value(); }));
    const auto a = m.appel(id);
    EXPECT_EQ(a.vue.nom, "Paul Martin");
    EXPECT_EQ(a.vue.source_nom, coeur::SourceNom::dorsaline);
    EXPECT_FALSE(a.vue.identification);
    EXPECT_FALSE(a.vue.client);
    EXPECT_TRUE(m.api.appels().empty());
    const auto journal = m.relais.journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].cible, std::string(RelaisFactice::prefixe) + "/contact?numero=%2B262692123456");
    EXPECT_TRUE(journal[0].signature_valide);
}

// The first relay request is held open while the clock moves on. The answer then comes too late to
// name the call, yet the `contact` command still receives it.
TEST_F(IdentificationAppelant, UnRelaisTardifEstIgnoreMaisContactLAttend) {
    tarvenn::coeur::etat_coeur(*m.coeur).verrouiller()->reglages.identification_appelant = false;
    m.appairer();
    std::promise<void> arrivee, ouverture;
    auto ouverte = ouverture.get_future().share();
    bool premiere = true;
    m.relais.scripter_tout([&](const RequeteRecue&) {
        // The exchange lets one request through this branch; a second `set_value` on the same
        // promise would throw. The ten-second limit keeps a failed test from blocking the relay's
        // thread forever.
        if (std::exchange(premiere, false)) {
            arrivee.set_value();
            ouverte.wait_for(std::chrono::seconds(10));
        }
        return ReponseScriptee{200, R"({"statut":"CONNU","nom":"Tardif","url":"/f/1"})", {}};
    });
    const auto id = m.appel_entrant(numero_appelant);
    ASSERT_EQ(arrivee.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The clock is moved once a sleeper is waiting on it, so the advance meets a wait already in
    // place.
    ASSERT_TRUE(m.horloge->attendre_dormeurs(1));
    m.horloge->avancer(3000);
    // `envoyer` blocks until its answer comes, and the relay is still held, so the command needs
    // its own thread for this one to go on and open the relay.
    auto contact = std::async(std::launch::async, [&] {
        return m.envoyer("contact", {{"numero", numero_appelant}});
    });
    ouverture.set_value();
    const auto r = contact.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dump(), R"({"statut":"CONNU","nom":"Tardif","url":")" + m.relais.origine() + R"(/f/1"})");
    EXPECT_FALSE(m.appel(id).vue.nom);
}

// A failing API and an unknown caller end in different states: status 500 gives `indisponible`,
// while a valid answer with `trouve` false gives `inconnu`. The second call needs its own engine
// id, since `appel_entrant` finds the call by it.
TEST_F(IdentificationAppelant, UneApiEnPanneRendIndisponible) {
    m.api.repondre("/api/caller-id", {500, "{}", {}});
    const auto id = m.appel_entrant(numero_appelant);
    ASSERT_TRUE(identifie(id, coeur::EtatIdentification::indisponible));
    EXPECT_FALSE(m.appel(id).vue.nom);
    m.api.repondre("/api/caller-id", {200, R"({"trouve":false})", {}});
    const auto autre = m.appel_entrant("0692000001", "m2");
    EXPECT_TRUE(identifie(autre, coeur::EtatIdentification::inconnu));
}

TEST_F(IdentificationAppelant, CommandeContact) {
    // Folds success and error into one string, so an unexpected error shows its text in the failed
    // comparison.
    auto contact = [&] {
        auto r = m.envoyer("contact", {{"numero", numero_appelant}});
        return r ? r->dump() : r.error();
    };
    EXPECT_EQ(contact(), R"({"statut":"INDISPONIBLE","nom":null,"url":null})");
    *dorsaline::relais_dorsaline(*m.coeur).verrouiller() = appairage_essai("http://127.0.0.1:1");
    // Paired but unreachable: the answer stays `INDISPONIBLE`, but it now offers the relay's page
    // for an incoming call, with the normalised number filled in.
    EXPECT_EQ(
        contact(),
        R"({"statut":"INDISPONIBLE","nom":null,"url":"http://127.0.0.1:1/admin/appel-entrant?num=%2B262692123456"})");
    m.appairer();
    m.relais.scripter("GET /contact",
                      {{200, R"({"statut":"PLUSIEURS","nom":null,"url":"https://ailleurs.example"})", {}}});
    // A link to a foreign host is not passed on; the relay's own `/admin` page takes its place.
    EXPECT_EQ(contact(), R"({"statut":"PLUSIEURS","nom":null,"url":")" + m.relais.origine() + R"(/admin"})");
}

}  // namespace
}  // namespace tarvenn::dorsaline
