// The supervision module's start counter: a retirement waits for a file write of the run it retires, and
// that run writes nothing afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "coeur/constructeur_coeur.h"
#include "fakes/dossier_temporaire.h"
#include "supervision/module_supervision.h"

namespace tarvenn::supervision {
namespace {

using namespace std::chrono_literals;

TEST(ModuleSupervision, UnRetraitAttendLEcritureDuRunRetire) {
    fakes::DossierTemporaire d;
    auto c = coeur::ConstructeurCoeur().donnees(d.chemin()).creer();
    auto& m = module_supervision(*c);
    const auto numero = m.relever_generation();

    std::promise<void> commencee;
    std::promise<void> finir;
    std::atomic<bool> ecrite{false};
    std::thread run([&] {
        EXPECT_TRUE(m.ecrire_sous_generation(numero, [&] {
            commencee.set_value();
            finir.get_future().wait();
            ecrite = true;
        }));
    });
    commencee.get_future().wait();
    auto retrait = std::async(std::launch::async, [&] { return retirer_moteur(*c); });
    // Still writing: the retirement has not returned.
    EXPECT_EQ(retrait.wait_for(100ms), std::future_status::timeout);
    finir.set_value();
    EXPECT_EQ(retrait.get(), nullptr);
    EXPECT_TRUE(ecrite);
    run.join();

    EXPECT_EQ(m.generation(), numero + 1);
    EXPECT_FALSE(m.ecrire_sous_generation(numero, [] { ADD_FAILURE() << "retired run wrote"; }));
    bool nouvelle = false;
    EXPECT_TRUE(m.ecrire_sous_generation(numero + 1, [&] { nouvelle = true; }));
    EXPECT_TRUE(nouvelle);
}

}  // namespace
}  // namespace tarvenn::supervision
