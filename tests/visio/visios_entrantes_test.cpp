// Incoming video calls: the list work (busy answers, shown calls, missed calls written once, the event and
// the announcement) and the long-poll task in virtual time (waits after failures, the pause after a quick
// answer, the wake-up that abandons a held poll or ends a wait).
#include <gtest/gtest.h>

#include <future>

#include "coeur/acces_coeur.h"
#include "essai_visio.h"
#include "visio/acces_visio.h"
#include "visio/donnees_visio.h"
#include "visio/module_visio.h"
#include "visio/visios_entrantes.h"

namespace tarvenn::visio {
namespace {

using standard::ReponseScriptee;

constexpr const char* chemin_entrants = "/postes/visio/entrants";

class VisiosEntrantes : public EssaiVisio {
  protected:
    ~VisiosEntrantes() override { arreter_tache(); }

    void traiter(std::vector<VisioEntrante> liste) {
        auto lien = standard::lien_standard(*client);
        ASSERT_TRUE(lien);
        executer(traiter_visios_entrantes(std::move(liste), contexte, *lien));
    }
    std::vector<std::string> montrees() {
        std::vector<std::string> ids;
        // The guard is named: in a range-for, a temporary guard would be released before the loop runs.
        const auto v = visio::visios(*coeur).verrouiller();
        for (const auto& x : (*v)->entrantes)
            ids.push_back(x.appel);
        return ids;
    }

    void lancer_tache() {
        auto fin = std::make_shared<std::promise<void>>();
        tache_finie = fin->get_future();
        annulation = runtime.lancer(attendre_visios_entrantes(contexte),
                                    [fin](std::expected<void, std::string>) { fin->set_value(); });
    }
    void arreter_tache() {
        if (!tache_finie.valid()) return;
        api.relacher();
        annulation.annuler();
        tache_finie.wait_for(std::chrono::seconds(10));
        tache_finie = {};
    }
    // The task sleeps on the clock: `ms - 1` wakes nobody, one more millisecond wakes it.
    void verifier_attente(uint64_t ms) {
        ASSERT_TRUE(horloge->attendre_dormeurs(1));
        EXPECT_EQ(horloge->avancer(ms - 1), 0u) << ms;
        EXPECT_EQ(horloge->avancer(1), 1u) << ms;
    }

    execution::AnnulationTache annulation;
    std::future<void> tache_finie;
};

TEST_F(VisiosEntrantes, ManqueeEcriteUneFoisEtAnnonce) {
    relier();
    const auto revision = tarvenn::coeur::etat_coeur(*coeur).verrouiller()->revision_historique;
    auto julie = entrante("abc123", "Julie", "204");
    auto paul = entrante("def456", "Paul", std::nullopt);
    paul.depuis = "2026-03-01T09:00:00+04:00";
    traiter({julie, paul});
    EXPECT_EQ(montrees(), (std::vector<std::string>{"abc123", "def456"}));
    {
        std::lock_guard v(hote->mutex);
        ASSERT_EQ(hote->appels_entrants.size(), 1u) << "only the first new call is announced";
        EXPECT_EQ(hote->appels_entrants[0],
                  std::make_pair(std::string("Appel vidéo"), std::string("Julie vous appelle en vidéo.")));
        EXPECT_EQ(hote->montrees, 1);
    }
    auto publies = evenements_nommes("visio_entrants");
    ASSERT_EQ(publies.size(), 1u);
    EXPECT_EQ(publies[0].second.size(), 2u);
    EXPECT_EQ(
        publies[0].second[1].dump(),
        R"({"appel":"def456","de":{"nom":"Paul","poste":null},"depuis":"2026-03-01T09:00:00+04:00","expire":null})");

    traiter({});
    traiter({julie, paul});
    traiter({});
    auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
    EXPECT_EQ(e->revision_historique, revision + 2);
    ASSERT_EQ(e->historique.size(), 2u);
    const auto& ligne = e->historique[1];
    EXPECT_EQ(ligne.id, "visio-abc123");
    EXPECT_EQ(ligne.numero, "204");
    EXPECT_EQ(ligne.nom, "Julie");
    EXPECT_EQ(ligne.debut, "2023-11-14T22:13:20Z");
    EXPECT_EQ(ligne.issue, IssueAppel::non_repondu);
    EXPECT_TRUE(ligne.manque && ligne.video && !ligne.vu);
    EXPECT_EQ(e->historique[0].debut, "2026-03-01T09:00:00+04:00");
    EXPECT_TRUE((*visio::visios(*coeur).verrouiller())->vues_depuis.empty());
}

TEST_F(VisiosEntrantes, OccupePendantUnAppel) {
    relier();
    api.toujours("POST /postes/visio/appels/autre1/occupe", ReponseScriptee(404, ""));
    api.toujours("POST /postes/visio/appels/autre1/refuser", ReponseScriptee(200, R"({"etat":"refuse"})"));
    api.toujours("POST /postes/visio/appels/collg1/occupe", ReponseScriptee(200, R"({"etat":"occupe"})"));
    ajouter_appel(coeur::PhaseAppel::attente, "sip:204@pbx.example");
    const auto collegue = entrante("collg1", "Julie", "204");
    const auto autre = entrante("autre1", "Paul", "305");
    traiter({collegue, autre});
    EXPECT_EQ(montrees(), (std::vector<std::string>{"collg1"}));
    traiter({collegue, autre});
    EXPECT_EQ(api.recues("/postes/visio/appels/autre1/occupe").size(), 1u) << "answered once";
    EXPECT_EQ(api.recues("/postes/visio/appels/autre1/refuser").size(), 1u);

    // While a video call is current, the colleague too is answered "occupe", and written as missed.
    (*visio::visios(*coeur).verrouiller())->courante = "encore";
    traiter({collegue, autre});
    EXPECT_TRUE(montrees().empty());
    EXPECT_EQ(api.recues("/postes/visio/appels/collg1/occupe").size(), 1u);
    auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
    ASSERT_EQ(e->historique.size(), 1u);
    EXPECT_EQ(e->historique[0].id, "visio-collg1");
}

TEST_F(VisiosEntrantes, AttentesApresEchec) {
    // Three ordinary failures, a 429, then an ordinary one: 5, 10, 20, 60, 80 s; 401 and 404 in a row.
    std::chrono::seconds pause = pause_initiale;
    std::vector<long> attentes;
    for (std::optional<uint16_t> s :
         {std::optional<uint16_t>(500), std::optional<uint16_t>(), std::optional<uint16_t>(503),
          std::optional<uint16_t>(429), std::optional<uint16_t>(500), std::optional<uint16_t>(401),
          std::optional<uint16_t>(404), std::optional<uint16_t>(500)})
        attentes.push_back(attente_apres_echec(s, pause).count());
    EXPECT_EQ(attentes, (std::vector<long>{5, 10, 20, 60, 80, 600, 900, 120}));
}

// The account wipe empties the record of the previous account's video calls (shown, busy, set aside,
// written as missed), abandons the poll in flight and tells the page that nothing is offered; a list asked
// for before the wipe and answered after it is dropped.
TEST_F(VisiosEntrantes, EffacementDuCompte) {
    relier();
    const auto julie = entrante("abc123", "Julie", "204");
    traiter({julie});
    {
        auto v = visio::visios(*coeur).verrouiller();
        (*v)->courante = "v-en-cours";
        (*v)->occupees.insert("occ");
        (*v)->ecartees.insert("occ");
        (*v)->manquees_notees.insert("ancienne");
    }
    ASSERT_EQ(montrees(), (std::vector<std::string>{"abc123"}));
    const auto generation = generation_visios(*coeur);
    api.retenir(std::string("GET ") + chemin_entrants);
    lancer_tache();
    ASSERT_TRUE(api.attendre(1));

    coeur->modules.diffuser(
        *coeur, coeur::evenements::EffacementCompte{coeur::evenements::EffacementCompte::Etape::donnees});
    {
        auto v = visio::visios(*coeur).verrouiller();
        EXPECT_TRUE((*v)->entrantes.empty());
        EXPECT_FALSE((*v)->courante);
        EXPECT_TRUE((*v)->occupees.empty());
        EXPECT_TRUE((*v)->ecartees.empty());
        EXPECT_TRUE((*v)->manquees_notees.empty());
        EXPECT_TRUE((*v)->vues_depuis.empty());
        EXPECT_EQ((*v)->generation, generation + 1);
    }
    // The held poll is abandoned; the page is told before the next one goes out.
    ASSERT_TRUE(api.attendre(2));
    const auto publies = evenements_nommes("visio_entrants");
    ASSERT_FALSE(publies.empty());
    EXPECT_EQ(publies.back().second, Json::array());

    const auto annonces = [&] {
        std::lock_guard v(hote->mutex);
        return hote->appels_entrants.size();
    }();
    auto lien = standard::lien_standard(*client);
    ASSERT_TRUE(lien);
    executer(traiter_visios_entrantes({julie}, contexte, *lien, generation));
    EXPECT_TRUE(montrees().empty());
    std::lock_guard v(hote->mutex);
    EXPECT_EQ(hote->appels_entrants.size(), annonces);
}

TEST_F(VisiosEntrantes, BoucleEnTempsVirtuel) {
    lancer_tache();
    // No link: no request, a 60 s wait that the wake-up ends at once.
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    EXPECT_TRUE(api.recues().empty());
    relier();
    api.ajouter(std::string("GET ") + chemin_entrants, ReponseScriptee(429, ""));
    api.ajouter(std::string("GET ") + chemin_entrants, ReponseScriptee(200, R"({"pas":"de liste"})"));
    api.ajouter(std::string("GET ") + chemin_entrants,
                ReponseScriptee(200, R"({"appels":[{"appel":"abc123","de":"Julie"},{"appel":"x"}]})"));
    coeur->reveil_visio.reveiller();
    ASSERT_TRUE(api.attendre(1));
    EXPECT_EQ(api.recues()[0].cible, "/postes/visio/entrants?attendre=25");
    verifier_attente(60'000);  // 429
    ASSERT_TRUE(api.attendre(2));
    verifier_attente(10'000);  // a 200 without "appels" is an ordinary failure, after the doubled pause
    ASSERT_TRUE(api.attendre(3));
    // A quick answer is followed by a pause; the next poll is held, then abandoned on the wake-up and a new
    // one sent at once.
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    EXPECT_EQ(montrees(), (std::vector<std::string>{"abc123"}));
    api.retenir(std::string("GET ") + chemin_entrants);
    verifier_attente(3'000);
    ASSERT_TRUE(api.attendre(4));
    coeur->reveil_visio.reveiller();
    ASSERT_TRUE(api.attendre(5));
    EXPECT_EQ(horloge->nombre_dormeurs(), 0u);
}

}  // namespace
}  // namespace tarvenn::visio
