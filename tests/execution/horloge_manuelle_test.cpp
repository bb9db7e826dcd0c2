/*
 * Checks the manual clock, which lets tasks sleep for long periods without real waiting. A test
 * starts a coroutine on the runtime, waits with attendre_dormeurs() until its sleep is registered,
 * then moves time with avancer(), which returns how many sleepers it woke. That wait is essential:
 * the coroutine starts on another thread, and advancing too early would find nobody to wake.
 * Sleeps can also end by cancellation, by losing a race or by destruction of the clock.
 */
#include "execution/horloge_manuelle.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <mutex>
#include <vector>

#include "execution/runtime.h"
#include "execution/signaux.h"
#include "fakes/resultat_tache.h"

namespace tarvenn::execution {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using fakes::lancer_futur;
using fakes::obtenir;
using fakes::pret;

class HorlogeManuelleTest : public ::testing::Test {
  protected:
    Runtime runtime{1};  // one worker: completions run in the order they were posted
    HorlogeManuelle horloge;
};

TEST_F(HorlogeManuelleTest, UnSommeilDe900sFinitQuandLHorlogeAvanceDe900000ms) {
    auto fin = lancer_futur(runtime, horloge.dormir(900s));
    ASSERT_TRUE(horloge.attendre_dormeurs(1));

    // One millisecond short of 900 s wakes nobody; the next millisecond reaches the deadline
    // exactly. Both clocks then show the full 900,000 ms, the monotone one going from 1,000,000 to
    // 1,900,000.
    EXPECT_EQ(horloge.avancer(899'999), 0u);
    EXPECT_FALSE(pret(fin));
    EXPECT_EQ(horloge.avancer(1), 1u);
    EXPECT_EQ(obtenir(fin), FinAttente::terminee);
    EXPECT_EQ(horloge.maintenant_monotone_ms(), 1'000'000u + 900'000u);
    EXPECT_EQ(horloge.maintenant_ms(), 1'700'000'000'000 + 900'000);
}

// Takes the clock, list and mutex by reference, so the caller must keep them alive until the task
// ends.
asio::awaitable<void> dormir_puis_noter(Horloge& h, std::chrono::milliseconds d, std::vector<int>& ordre,
                                        std::mutex& m, int numero) {
    co_await h.dormir(d);
    std::lock_guard verrou(m);
    ordre.push_back(numero);
}

TEST_F(HorlogeManuelleTest, LesDormeursEchusSeReveillentDansLOrdreDeLeursEcheances) {
    std::vector<int> ordre;
    std::mutex m;
    auto trois = lancer_futur(runtime, dormir_puis_noter(horloge, 3s, ordre, m, 3));
    auto un = lancer_futur(runtime, dormir_puis_noter(horloge, 1s, ordre, m, 1));
    auto deux = lancer_futur(runtime, dormir_puis_noter(horloge, 2s, ordre, m, 2));
    auto dix = lancer_futur(runtime, dormir_puis_noter(horloge, 10s, ordre, m, 10));
    ASSERT_TRUE(horloge.attendre_dormeurs(4));

    // From 0 to 5 s, the deadlines at 1, 2 and 3 s fall due in one step, though the 3 s task was
    // started first. The 10 s one needs the second step of 5 s.
    EXPECT_EQ(horloge.avancer(5'000), 3u);
    obtenir(trois);
    obtenir(un);
    obtenir(deux);
    EXPECT_EQ(ordre, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(horloge.nombre_dormeurs(), 1u);
    EXPECT_FALSE(pret(dix));
    EXPECT_EQ(horloge.avancer(5'000), 1u);
    // Waits for the last task before the list and mutex it writes to go out of scope.
    obtenir(dix);
}

TEST_F(HorlogeManuelleTest, UneDureeNulleOuNegativeFinitSansAttendre) {
    auto nulle = lancer_futur(runtime, horloge.dormir(0ms));
    auto negative = lancer_futur(runtime, horloge.dormir(-5ms));
    EXPECT_EQ(obtenir(nulle), FinAttente::terminee);
    EXPECT_EQ(obtenir(negative), FinAttente::terminee);
    EXPECT_EQ(horloge.nombre_dormeurs(), 0u);
}

// The index tells who won: 0 for the sleep, 1 for the signal. The operator cancels the loser and
// waits for it to finish before returning.
asio::awaitable<std::size_t> dormir_ou_signal(Horloge& h, SignalUnique& s) {
    auto gagnant = co_await (h.dormir(900s) || s.attendre());
    co_return gagnant.index();
}

TEST_F(HorlogeManuelleTest, UnSignalQuiGagneLaCourseRetireLeDormeur) {
    SignalUnique signal;
    auto fin = lancer_futur(runtime, dormir_ou_signal(horloge, signal));
    ASSERT_TRUE(horloge.attendre_dormeurs(1));

    signal.declencher();
    EXPECT_EQ(obtenir(fin), 1u);
    EXPECT_EQ(horloge.nombre_dormeurs(), 0u);
    EXPECT_EQ(horloge.avancer(900'000), 0u);
}

TEST_F(HorlogeManuelleTest, LAnnulationDeLaTacheFinitLeSommeilCommeAnnule) {
    AnnulationTache annulation;
    auto fin = lancer_futur(runtime, horloge.dormir(900s), &annulation);
    ASSERT_TRUE(horloge.attendre_dormeurs(1));

    annulation.annuler();
    auto resultat = obtenir(fin);
    ASSERT_TRUE(resultat.has_value());
    EXPECT_EQ(*resultat, FinAttente::annulee);
    EXPECT_EQ(horloge.nombre_dormeurs(), 0u);
}

TEST_F(HorlogeManuelleTest, DetruireLHorlogeAnnuleLesDormeurs) {
    auto h = std::make_unique<HorlogeManuelle>();
    auto fin = lancer_futur(runtime, h->dormir(1s));
    // The sleep must be registered before the clock is destroyed; otherwise the coroutine could
    // start on a dead object.
    ASSERT_TRUE(h->attendre_dormeurs(1));
    h.reset();
    EXPECT_EQ(obtenir(fin), FinAttente::annulee);
}

TEST_F(HorlogeManuelleTest, LeMurSeRegleSeulEtLeMonotonePeutDevenirIlisible) {
    // Setting the wall clock leaves the monotone one alone, so measured durations survive a change
    // of date.
    horloge.regler_mur(1'500);
    EXPECT_EQ(horloge.maintenant_ms(), 1'500);
    EXPECT_EQ(horloge.maintenant_monotone_ms(), 1'000'000u);
    horloge.rendre_monotone_illisible(true);
    EXPECT_EQ(horloge.maintenant_monotone_ms(), std::nullopt);
    horloge.rendre_monotone_illisible(false);
    EXPECT_EQ(horloge.maintenant_monotone_ms(), 1'000'000u);
}

}  // namespace
}  // namespace tarvenn::execution
