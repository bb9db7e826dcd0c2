// The queues between requesters, the control client and the engine supervisor: order, the end once every
// sender is gone, values handed back once the reader closed, and a coroutine reader.
#include <gtest/gtest.h>

#include <thread>

#include "execution/runtime.h"
#include "fakes/resultat_tache.h"
#include "moteur/canal.h"
#include "moteur/reponse_moteur.h"

namespace tarvenn::moteur {
namespace {

// The receiver is taken by value so that the coroutine owns it while suspended. The loop tests
// whether a value came, not the value itself: 0, which is sent below, does not end it.
asio::awaitable<std::vector<int>> tout_recevoir(Recepteur<int> recepteur) {
    std::vector<int> recus;
    while (auto v = co_await recepteur.recevoir())
        recus.push_back(*v);
    co_return recus;
}

TEST(Canal, LecteurCoroutineJusquAuDepartDesEmetteurs) {
    execution::Runtime runtime;
    auto [emetteur, recepteur] = creer_canal<int>();
    auto futur = fakes::lancer_futur(runtime, tout_recevoir(std::move(recepteur)));
    std::vector<std::thread> fils;
    for (int f = 0; f < 4; ++f) {
        fils.emplace_back([e = emetteur, f] {
            // The thread number is kept in the thousands: 3042 is value 42 of thread 3, and v /
            // 1000 gives the thread back.
            for (int i = 0; i < 100; ++i)
                ASSERT_TRUE(e.envoyer(f * 1000 + i).has_value());
        });
    }
    for (auto& f : fils)
        f.join();
    // The threads' copies are gone after the joins, but this sender still keeps the queue open;
    // unless it is released the reader waits on.
    emetteur.liberer();
    auto recus = fakes::obtenir(futur);
    ASSERT_TRUE(recus.has_value());
    ASSERT_EQ(recus->size(), 400u);
    // Each sender's values keep their order.
    for (int f = 0; f < 4; ++f) {
        // Starts below 0, the first value of thread 0.
        int precedent = -1;
        for (int v : *recus) {
            if (v / 1000 != f) continue;
            EXPECT_GT(v, precedent);
            precedent = v;
        }
    }
}

TEST(Canal, FermetureRendLesValeurs) {
    auto [emetteur, recepteur] = creer_canal<std::string>();
    ASSERT_TRUE(emetteur.envoyer("a").has_value());
    auto restes = recepteur.fermer();
    EXPECT_EQ(restes, std::vector<std::string>{"a"});
    // A refused value comes back as the error, so the sender can still deal with it.
    auto refus = emetteur.envoyer("b");
    ASSERT_FALSE(refus.has_value());
    EXPECT_EQ(refus.error(), "b");
}

TEST(ReponseMoteur, UneSeuleReponseEtAbandonLisible) {
    auto [envoi, reception] = creer_reponse();
    envoi.repondre(std::string("premier"));
    envoi.repondre(std::string("second"));
    EXPECT_EQ(reception.resultat(), ResultatCommande("premier"));
    ReceptionReponse abandonnee;
    {
        // The sending end leaves the scope without an answer, while the copied receiving end
        // outlives it.
        auto [autre_envoi, autre_reception] = creer_reponse();
        abandonnee = autre_reception;
    }
    // With no time to wait, the answer must already have been set when the sending end was
    // destroyed.
    EXPECT_EQ(abandonnee.attendre_pour(std::chrono::milliseconds(0)),
              ResultatCommande(std::unexpected(std::string("moteur SIP arrêté"))));
}

}  // namespace
}  // namespace tarvenn::moteur
