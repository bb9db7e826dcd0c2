// Notifications against a mock notification server on a private session bus: incoming calls kept and
// withdrawn, one notification per thread, a click that opens the thread, and the permission state with and
// without a server.
#include "bureau/notifications.h"
#include "mock_session.h"
#include "sorties_factices.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <libnotify/notify.h>

namespace tarvenn::bureau {
namespace {

constexpr const char* serveur = "org.freedesktop.Notifications";
constexpr const char* objet = "/org/freedesktop/Notifications";

// Runs the main loop until `pret` holds (a click is delivered there).
bool tourner_jusqua(const std::function<bool()>& pret) {
    return essai::attendre_que([&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return pret();
    });
}

TEST(Notifications, SansServeurRienNestGarde) {
    auto sorties = std::make_shared<essai::SortiesEnregistrees>();
    auto n = Notifications::creer(sorties);
    EXPECT_FALSE(n->etat_autorisation());
    n->demander();
    n->afficher_appel_entrant("Appel entrant", "0612345678");
    EXPECT_TRUE(n->appels_notifies().empty());
    EXPECT_TRUE(sorties->prendre().empty());
}

class NotificationsServeur : public testing::Test {
  protected:
    void SetUp() override {
        if (!mock.demarrer({"-t", "notification_daemon"}, serveur))
            GTEST_SKIP() << "python3-dbusmock ou gdbus absent";
        notifications = Notifications::creer(sorties);
    }
    // Each test has a server of its own: the next one starts from a fresh connection to it.
    void TearDown() override {
        notifications.reset();
        notify_uninit();
    }

    essai::MockSession mock;
    std::shared_ptr<essai::SortiesEnregistrees> sorties = std::make_shared<essai::SortiesEnregistrees>();
    std::shared_ptr<Notifications> notifications;
};

// A server is there, but the client library cannot be loaded: nothing is shown or kept, as without a server.
TEST_F(NotificationsServeur, SansBibliothequeClienteRienNestMontre) {
    auto sans = Notifications::creer(sorties, "libtarvenn-notify-absente.so.4");
    EXPECT_FALSE(sans->etat_autorisation());
    sans->demander();
    sans->afficher_notification("Titre", "Texte");
    sans->notifier_message_fil(std::string("abc"), "Poste 12", "Bonjour");
    sans->afficher_appel_entrant("Appel entrant", "0612345678");
    sans->retirer_notifications();
    EXPECT_TRUE(sans->appels_notifies().empty());
    EXPECT_TRUE(mock.appels("Notify").empty());
    EXPECT_TRUE(sorties->prendre().empty());
}

TEST_F(NotificationsServeur, AppelsEntrantsGardesPuisRetires) {
    for (int i = 0; i < 70; ++i)
        notifications->afficher_appel_entrant("Appel entrant", std::to_string(i));
    EXPECT_EQ(mock.appels("Notify").size(), 70u);
    const auto ids = notifications->appels_notifies();
    ASSERT_EQ(ids.size(), 64u);
    for (const auto& id : ids) {
        EXPECT_TRUE(id.starts_with("appel:")) << id;
        EXPECT_EQ(id.size(), 6u + 36u);
    }
    notifications->retirer_notifications();
    const auto fermetures = mock.appels("CloseNotification");
    ASSERT_EQ(fermetures.size(), 64u);
    // The server numbered the notifications 1 to 70: the 64 newest are withdrawn.
    EXPECT_TRUE(fermetures.front().ends_with(" 7")) << fermetures.front();
    EXPECT_TRUE(fermetures.back().ends_with(" 70")) << fermetures.back();
    notifications->retirer_notifications();
    EXPECT_EQ(mock.appels("CloseNotification").size(), 64u);
}

TEST_F(NotificationsServeur, UnClicOuvreLeFil) {
    notifications->notifier_message_fil(std::string("abc"), "Poste 12", "Bonjour");  // id 1
    notifications->notifier_message_fil(std::string(""), "Poste 13", "Salut");       // id 2, thread "fil:"
    notifications->afficher_appel_entrant("Appel entrant", "0612345678");            // id 3
    notifications->notifier_message_fil(std::string("abc"), "Poste 12", "Encore");   // replaces id 1
    const auto envois = mock.appels("Notify");
    ASSERT_EQ(envois.size(), 4u);
    EXPECT_NE(envois[3].find("Encore"), std::string::npos);
    EXPECT_NE(envois[3].find(" 1 "), std::string::npos) << envois[3];  // the thread's id replaced

    auto cliquer = [&](const std::string& id) {
        ASSERT_TRUE(mock.appeler(
            serveur, objet, "org.freedesktop.DBus.Mock.EmitSignal",
            {"org.freedesktop.Notifications", "ActionInvoked", "us", "[<uint32 " + id + ">, <'default'>]"}));
    };
    cliquer("1");
    ASSERT_TRUE(tourner_jusqua([&] {
        return sorties->prendre() == std::vector<std::string>{"montrer main", "ouvrir_fil \"abc\""};
    }));
    cliquer("2");
    cliquer("3");
    std::vector<std::string> vus;
    ASSERT_TRUE(tourner_jusqua([&] {
        for (auto& l : sorties->prendre())
            vus.push_back(l);
        return vus.size() >= 2;
    }));
    EXPECT_EQ(vus, (std::vector<std::string>{"montrer main", "montrer main"}));
}

TEST_F(NotificationsServeur, EtatAutoriseEtReponseImmediate) {
    EXPECT_EQ(notifications->etat_autorisation(), "autorisees");
    notifications->demander();
    EXPECT_EQ(sorties->prendre(), (std::vector<std::string>{"notifications_systeme \"autorisees\""}));
}

}  // namespace
}  // namespace tarvenn::bureau
