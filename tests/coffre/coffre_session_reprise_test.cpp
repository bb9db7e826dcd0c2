// Runs inside avec-trousseau. The first use of the bus fails (no session bus reachable); once the bus is
// back, the next vault operation loads.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "coffre/coffre_trousseau.h"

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

    ::setenv("DBUS_SESSION_BUS_ADDRESS", vraie.c_str(), 1);
    ASSERT_TRUE(c->ecrire_secret("a", "b").has_value());
    EXPECT_EQ(c->lire_secret("a").value(), "b");
}

}  // namespace
}  // namespace tarvenn
