// SIGTERM ends the application even while its setup holds the main thread up: the end request reaches the
// code that releases the wait, and the run ends with status 0 rather than as a failed setup.
#include "cadre/application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <future>

namespace tarvenn::cadre {
namespace {

TEST(Signaux, SigtermPendantLaPreparation) {
    std::promise<void> fin_demandee;
    auto liberation = fin_demandee.get_future();
    ConstructeurApplication constructeur;
    constructeur.preparation([&](Application&) -> std::expected<void, std::string> {
        // As a wait for the keyring: the main thread stays here until the end request releases it.
        ::kill(::getpid(), SIGTERM);
        if (liberation.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return std::unexpected(std::string("attente jamais libérée"));
        return std::unexpected(std::string("attente interrompue"));
    });
    ContexteApplication contexte;
    contexte.identifiant = "re.tarvenn.phone.essai.signaux";
    auto application = constructeur.construire(std::move(contexte));
    ASSERT_TRUE(application) << application.error();
    (*application)->sur_fin_demandee([&] { fin_demandee.set_value(); });

    EXPECT_EQ((*application)->executer({"essai"}, {}), 0);
    EXPECT_EQ((*application)->erreur_preparation(), "");
}

}  // namespace
}  // namespace tarvenn::cadre
