/*
 * Runs coroutines on a real Runtime and checks, from the test thread, what they end with: a value,
 * or one fixed error text when an exception escapes or the runtime stops them first. The first
 * tests read the result through a future; the last two stop the runtime while tasks are still
 * waiting.
 */
#include "execution/runtime.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <stdexcept>
#include <thread>

#include "execution/signaux.h"
#include "fakes/resultat_tache.h"

namespace tarvenn::execution {
namespace {

using namespace std::chrono_literals;
using fakes::lancer_futur;
using fakes::obtenir;

asio::awaitable<int> echouer() {
    throw std::runtime_error("panne");
    // Never reached, but it makes the function a coroutine: without it the exception would leave
    // the call itself, in the test body, before any task is launched.
    co_return 0;
}

asio::awaitable<int> quarante_deux() {
    co_return 42;
}

TEST(Runtime, UneExceptionDevientTacheInterrompueEtUneValeurPasseTelleQuelle) {
    Runtime runtime;
    auto echec = lancer_futur(runtime, echouer());
    auto reussite = lancer_futur(runtime, quarante_deux());
    EXPECT_EQ(obtenir(echec), std::unexpected(std::string("tâche interrompue")));
    EXPECT_EQ(obtenir(reussite), 42);
}

struct Fils {
    std::thread::id pool;
    bool reprise_sur_le_contexte = false;
    int valeur = 0;
};

asio::awaitable<Fils> passer_par_le_pool(Runtime& runtime) {
    Fils f;
    f.valeur = co_await runtime.bloquant([&f] {
        f.pool = std::this_thread::get_id();
        return 7;
    });
    // True only if the coroutine came back from the pool to a thread that runs the context.
    f.reprise_sur_le_contexte = runtime.contexte().get_executor().running_in_this_thread();
    co_await runtime.bloquant([] {});
    co_return f;
}

TEST(Runtime, LePoolBloquantRendSonResultatSurLeContexte) {
    Runtime runtime;
    auto fin = lancer_futur(runtime, passer_par_le_pool(runtime));
    auto fils = obtenir(fin);
    ASSERT_TRUE(fils.has_value());
    EXPECT_EQ(fils->valeur, 7);
    EXPECT_TRUE(fils->reprise_sur_le_contexte);
    EXPECT_NE(fils->pool, std::this_thread::get_id());
    // A default id stands for no thread, so this fails if the callable never ran, a case the
    // inequality above would let through.
    EXPECT_NE(fils->pool, std::thread::id());
}

asio::awaitable<int> echouer_sur_le_pool(Runtime& runtime) {
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void.
    co_return co_await runtime.bloquant([]() -> int { throw std::runtime_error("panne"); });
}

TEST(Runtime, UneExceptionDuPoolInterromptLaTache) {
    Runtime runtime;
    auto fin = lancer_futur(runtime, echouer_sur_le_pool(runtime));
    EXPECT_EQ(obtenir(fin), std::unexpected(std::string("tâche interrompue")));
}

asio::awaitable<void> attendre_une_heure() {
    asio::steady_timer minuterie(co_await asio::this_coro::executor, 1h);
    co_await minuterie.async_wait(asio::use_awaitable);
}

TEST(Runtime, SArreteProprementAvecDesTachesSuspendues) {
    Runtime runtime(3, 2);
    for (int i = 0; i < 5; ++i)
        runtime.lancer(attendre_une_heure());
    runtime.arreter();
    runtime.arreter();  // idempotent
}

// A task suspended on a wait its owner keeps (here a wake-up signal held by the very object the task holds)
// is cancelled when the runtime stops: its frame, and what it holds, are freed, and its end is reported.
TEST(Runtime, LArretAnnuleLesTachesEtLibereCeQuEllesTiennent) {
    struct Proprietaire {
        SignalReveil reveil;
    };
    auto proprietaire = std::make_shared<Proprietaire>();
    // Taken before the move below, which leaves the task as sole owner: it expires only once the
    // coroutine frame is destroyed.
    std::weak_ptr<Proprietaire> temoin = proprietaire;
    std::promise<std::expected<void, std::string>> fin;
    {
        Runtime runtime(2, 1);
        runtime.lancer(
            [](std::shared_ptr<Proprietaire> p) -> asio::awaitable<void> {
                // The pointer is a parameter, so it lives in the coroutine frame; a capture would
                // die with the temporary lambda.
                for (;;)
                    co_await p->reveil.attendre();  // ignores the cancellation it is told of
            }(std::move(proprietaire)),
            [&fin](std::expected<void, std::string> r) { fin.set_value(std::move(r)); });
        runtime.arreter();
        // Launched once the runtime has stopped: never run, dropped with the runtime.
        runtime.lancer(attendre_une_heure());
    }
    EXPECT_TRUE(temoin.expired());
    auto futur = fin.get_future();
    // A zero wait: the end must already have been reported when the runtime's scope closes.
    ASSERT_EQ(futur.wait_for(0s), std::future_status::ready);
    auto resultat = futur.get();
    ASSERT_FALSE(resultat);
    EXPECT_EQ(resultat.error(), texte_tache_interrompue);
}

}  // namespace
}  // namespace tarvenn::execution
