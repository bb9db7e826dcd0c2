// The periodic refresh on the manual clock: its steps in order at once, a failing step not stopping the
// round, and the next round 900 s later.
#include <gtest/gtest.h>

#include <mutex>

#include "suivi/outils_suivi.h"
#include "suivi/rafraichissement.h"

namespace tarvenn::suivi {
namespace {

TEST(Rafraichissement, EtapesDansLOrdreToutesLes900Secondes) {
    CoeurEssai essai;
    std::mutex mutex;
    std::vector<std::string> faites;
    auto etape = [&](std::string nom, bool echoue) {
        // The name is copied because the step runs after this helper has returned. It is recorded
        // before the throw, so a failing step still appears in the list.
        return EtapeRafraichissement{nom, [&, nom, echoue](coeur::CoeurPartage) -> asio::awaitable<void> {
                                         {
                                             std::lock_guard v(mutex);
                                             faites.push_back(nom);
                                         }
                                         if (echoue) throw std::runtime_error("réseau");
                                         co_return;
                                     }};
    };
    auto liens = std::make_shared<LiensSuivi>();
    // "vide" has no function to run and is passed over, so four steps leave three names per round.
    liens->rafraichissements = {
        etape("occupants", false), etape("annuaire", true), {"vide", {}}, etape("confort", false)};
    auto lus = [&] {
        std::lock_guard v(mutex);
        return faites;
    };
    essai.runtime.lancer(rafraichir_periodiquement(essai.c, liens));
    // Once the loop sleeps on the manual clock, its first round is over and the list can be read
    // without polling.
    ASSERT_TRUE(essai.horloge->attendre_dormeurs(1));
    EXPECT_EQ(lus(), (std::vector<std::string>{"occupants", "annuaire", "confort"}));
    // One millisecond short of 900 s nothing new runs; the next one starts the second round,
    // bringing the list to 6 names.
    essai.horloge->avancer(899'999);
    EXPECT_EQ(lus().size(), 3u);
    essai.horloge->avancer(1);
    ASSERT_TRUE(essai::attendre_que([&] { return lus().size() == 6; }));
    ASSERT_TRUE(essai.horloge->attendre_dormeurs(1));
}

}  // namespace
}  // namespace tarvenn::suivi
