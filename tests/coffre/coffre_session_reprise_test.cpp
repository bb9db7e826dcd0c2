// Runs inside avec-trousseau. The first use of the bus fails (no session bus reachable); once the bus is
// back, the next vault operation loads.
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "coffre/coffre_trousseau.h"
#include "fakes/attente.h"

namespace tarvenn {
namespace {

TEST(CoffreSession, ChargementRepriseApresServiceInjoignable) {
    const char* adresse = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(adresse, nullptr);
    const std::string vraie(adresse);
    auto c = creer_coffre_session(std::nullopt);

    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvenn-bus", 1);
    const auto echec = c->ecrire_secret("a", "b");
    ASSERT_FALSE(echec.has_value());
    EXPECT_TRUE(echec.error().starts_with("coffre illisible : ")) << echec.error();

    // GDBus may still be finishing the failed connection on its own thread when the address comes back, so
    // the first operations can still see the old address; what matters is that the failure is not kept.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", vraie.c_str(), 1);
    auto reprise = c->ecrire_secret("a", "b");
    essai::attendre_que([&] { return (reprise = c->ecrire_secret("a", "b")).has_value(); },
                        std::chrono::seconds(5));
    ASSERT_TRUE(reprise.has_value()) << reprise.error();
    EXPECT_EQ(c->charger_secret("a").value(), "b");
}

}  // namespace
}  // namespace tarvenn
