// Start-up registers the framework's plugins and the two application states in their fixed order.
#include "lancement.h"

#include <gtest/gtest.h>

namespace tarvenn {
namespace {

TEST(Lancement, OrdreDesGreffonsEtDesEtats) {
    auto constructeur = constructeur_application(creer_porte_commandes());
    EXPECT_EQ(constructeur.ordre(),
              (std::vector<std::string>{"single-instance", "updater", "process", "autostart", "global-shortcut",
                                        "état", "deep-link", "notification", "opener", "état"}));
}

}  // namespace
}  // namespace tarvenn
