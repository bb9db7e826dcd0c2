// The fake service's model, which the end-to-end tests and the shell checks rely on: epochs and their
// conflicts, Welcomes per added device, key-package claims with the last-resort package, the log's pages.
#include "fakes/e2e/modele_e2e_factice.h"

#include <gtest/gtest.h>

namespace tarvenn::fakes {
namespace {

using Json = ModeleE2e::Json;

TEST(ModeleE2e, JournalEpoquesWelcomesEtPaquets) {
    ModeleE2e m;
    auto appel = [&](const std::string& methode, const std::string& cible, const Json& corps = Json()) {
        return m.traiter("cpt_a", methode, cible, corps.is_null() ? "" : corps.dump());
    };
    ASSERT_EQ(appel("POST", "/conversations/c%2F1/groupe", {{"appareilId", "a1"}}).statut, 200);
    EXPECT_EQ(m.epoque("c/1"), 0u) << "segments are percent-decoded";

    // One ordinary package, then the last-resort one again and again.
    appel(
        "POST", "/keypackages",
        {{"appareilId", "b1"},
         {"keypackages",
          {{{"contenu", "P1"}, {"dernierRecours", false}}, {{"contenu", "PR"}, {"dernierRecours", true}}}}});
    EXPECT_EQ(appel("GET", "/keypackages/b1/stock").corps, R"({"enStock":1})");
    for (const char* attendu : {"P1", "PR", "PR"})
        EXPECT_EQ(
            Json::parse(appel("POST", "/keypackages/reclamer", {{"appareilId", "b1"}}).corps)["keyPackage"],
            attendu);
    EXPECT_EQ(appel("POST", "/keypackages/reclamer", {{"appareilId", "x"}}).statut, 404);

    const Json commit{
        {"epoque", 0},
        {"appareilId", "a1"},
        {"contenu", "C"},
        {"ajoutes", {{{"appareilId", "b1"}, {"welcome", "W"}}, {{"appareilId", "a2"}, {"welcome", "W"}}}},
        {"retires", Json::array()}};
    const auto accepte = appel("POST", "/conversations/c%2F1/commits", commit);
    ASSERT_EQ(accepte.statut, 200);
    EXPECT_EQ(appel("POST", "/conversations/c%2F1/commits", commit).corps, R"({"erreur":"epoque"})");
    EXPECT_EQ(m.epoque("c/1"), 1u);
    const Json welcomes = Json::parse(appel("GET", "/welcomes/b1").corps)["welcomes"];
    ASSERT_EQ(welcomes.size(), 1u);
    EXPECT_EQ(welcomes[0]["rangCommit"], Json::parse(accepte.corps)["rang"]);
    EXPECT_EQ(welcomes[0]["appareils"].dump(),
              R"([{"appareilId":"a1"},{"appareilId":"b1"},{"appareilId":"a2"}])");
    EXPECT_EQ(m.welcomes_en_attente("a2"), 1u);

    // A message of the epoch before is refused; the log's pages start after the rank asked for.
    const Json message{{"appareilId", "b1"}, {"idClient", "i"}, {"engagement", "e"}, {"contenu", "M"}};
    auto ancien = message;
    ancien["epoque"] = 0;
    const auto refus = appel("POST", "/conversations/c%2F1/messages", ancien);
    EXPECT_EQ(refus.statut, 409);
    EXPECT_EQ(refus.corps, R"({"erreur":"epoque"})");
    auto courant = message;
    courant["epoque"] = 1;
    ASSERT_EQ(appel("POST", "/conversations/c%2F1/messages", courant).statut, 200);
    const Json tout = Json::parse(appel("GET", "/conversations/c%2F1/messages?limite=200").corps)["messages"];
    ASSERT_EQ(tout.size(), 2u);
    const std::string premier = tout[0]["rang"];
    const Json suite = Json::parse(
        appel("GET", "/conversations/c%2F1/messages?apres=%2B" + premier + "&limite=1").corps)["messages"];
    ASSERT_EQ(suite.size(), 1u);
    EXPECT_EQ(suite[0]["contenu"], "M");
    EXPECT_EQ(appel("GET", "/conversations/inconnue/messages?limite=200").statut, 404);
}

}  // namespace
}  // namespace tarvenn::fakes
