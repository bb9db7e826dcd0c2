/*
 * Checks the system clock against the operating system's own clocks and a real timer, including
 * the answer to an unreadable clock and to a cancelled sleep.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "execution/horloge.h"
#include "execution/runtime.h"
#include "fakes/resultat_tache.h"

namespace tarvenn::execution {
namespace {

using namespace std::chrono_literals;
using fakes::lancer_futur;
using fakes::obtenir;

TEST(HorlogeSysteme, LitLHorlogeDeDemarrageEtLHeureMurale) {
    HorlogeSysteme horloge;
    // Reading the same clock before and after brackets the value, so no tolerance is needed.
    const auto avant = lire_horloge_ms(CLOCK_BOOTTIME);
    const auto monotone = horloge.maintenant_monotone_ms();
    const auto apres = lire_horloge_ms(CLOCK_BOOTTIME);
    ASSERT_TRUE(avant && monotone && apres);
    EXPECT_LE(*avant, *monotone);
    EXPECT_LE(*monotone, *apres);

    const int64_t systeme = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    // A minute of tolerance, as the two wall readings are taken at different moments.
    EXPECT_NEAR(static_cast<double>(horloge.maintenant_ms()), static_cast<double>(systeme), 60'000.0);
}

TEST(HorlogeSysteme, UneHorlogeIllisibleNeDonneRien) {
    // A failed read gives nullopt, not a zero that could pass for a time.
    EXPECT_EQ(lire_horloge_ms(-1), std::nullopt);
}

TEST(HorlogeSysteme, DortSurUneMinuterieEtRepondALAnnulation) {
    Runtime runtime;
    HorlogeSysteme horloge;
    auto court = lancer_futur(runtime, horloge.dormir(1ms));
    EXPECT_EQ(obtenir(court), FinAttente::terminee);

    AnnulationTache annulation;
    auto long_sommeil = lancer_futur(runtime, horloge.dormir(1h), &annulation);
    // The one-hour sleep ends here only through the cancellation, whether or not the task has
    // started.
    annulation.annuler();
    EXPECT_EQ(obtenir(long_sommeil), FinAttente::annulee);
}

}  // namespace
}  // namespace tarvenn::execution
