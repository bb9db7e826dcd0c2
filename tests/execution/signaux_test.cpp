/*
 * Checks when two kinds of signal let a waiter through: one stays raised for present and later
 * waiters, the other keeps at most one wake-up, used up by the wait it ends. That a signal stays
 * silent is shown by racing it against a sleep on a manual clock, so the test does not have to sit
 * through a real second.
 */
#include "execution/signaux.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "execution/horloge_manuelle.h"
#include "execution/runtime.h"
#include "fakes/resultat_tache.h"

namespace tarvenn::execution {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using fakes::lancer_futur;
using fakes::obtenir;

class SignauxTest : public ::testing::Test {
  protected:
    Runtime runtime;
    HorlogeManuelle horloge;

    // 0 when the signal came first, 1 when a one-second sleep of the manual clock ended first.
    template <class Signal>
    asio::awaitable<std::size_t> signal_ou_seconde(Signal& s) {
        // The first side to end cancels the other, and the index of the resulting variant tells
        // which one won.
        auto gagnant = co_await (s.attendre() || horloge.dormir(1s));
        co_return gagnant.index();
    }

    // Runs `signal_ou_seconde` and advances the clock once the task sleeps.
    template <class Signal>
    std::size_t attendre_une_seconde(Signal& s) {
        auto fin = lancer_futur(runtime, signal_ou_seconde(s));
        // Advancing before the sleep is registered would leave it waiting for a second that never
        // comes. 99 matches neither index, so the caller's check fails.
        if (!horloge.attendre_dormeurs(1)) return 99;
        horloge.avancer(1'000);
        return obtenir(fin).value();
    }
};

TEST_F(SignauxTest, UnSignalUniqueReveilleTousLesAttenteursEtResteLeve) {
    SignalUnique signal;
    auto premier = lancer_futur(runtime, signal.attendre());
    auto second = lancer_futur(runtime, signal.attendre());
    EXPECT_EQ(attendre_une_seconde(signal), 1u);  // not raised yet

    signal.declencher();
    EXPECT_TRUE(signal.declenche());
    EXPECT_EQ(obtenir(premier), FinAttente::terminee);
    EXPECT_EQ(obtenir(second), FinAttente::terminee);
    auto apres = lancer_futur(runtime, signal.attendre());
    EXPECT_EQ(obtenir(apres), FinAttente::terminee);
}

TEST_F(SignauxTest, LesReveilsSansAttenteurSeFondentEnUnSeul) {
    SignalReveil reveil;
    reveil.reveiller();
    reveil.reveiller();
    auto premier = lancer_futur(runtime, reveil.attendre());
    EXPECT_EQ(obtenir(premier), FinAttente::terminee);
    EXPECT_EQ(attendre_une_seconde(reveil), 1u);  // the second wake-up was folded into the first
}

TEST_F(SignauxTest, UnReveilAtteintLAttenteurPresentSansResterEnSuspens) {
    SignalReveil reveil;
    auto attente = lancer_futur(runtime, signal_ou_seconde(reveil));
    ASSERT_TRUE(horloge.attendre_dormeurs(1));
    // The clock has not moved, so index 0 can only come from this wake-up; the 1 expected next
    // shows that nothing was left over.
    reveil.reveiller();
    EXPECT_EQ(obtenir(attente), 0u);
    EXPECT_EQ(attendre_une_seconde(reveil), 1u);
}

}  // namespace
}  // namespace tarvenn::execution
