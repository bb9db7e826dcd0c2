// The desktop services for real, on the test's own X display and session bus: a global shortcut typed with
// xdotool, the tray menu read and clicked through a mock StatusNotifier watcher, the launcher badge signal.
#include "banc_bureau.h"
#include "bureau/barre.h"
#include "bureau/demarrage_bureau.h"
#include "bureau/notifications.h"
#include "bureau/sorties_application.h"
#include "bureau/systeme_reglages.h"
#include "coeur/acces_coeur.h"
#include "mock_session.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

namespace tarvenn::bureau {
namespace {

// Handles what is already pending and returns: with FALSE an iteration does not block, and it
// reports false once nothing was dispatched.
void tourner() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Runs a command to its end while the main loop keeps turning (the command may be talking to us).
std::optional<std::string> sortie_en_tournant(const std::vector<std::string>& arguments) {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return std::nullopt;
    // The child writes into the pipe. The parent then closes its own copy of the write end and
    // makes the read end non-blocking, so that an empty pipe does not stop the loop below.
    const pid_t pid = essai::lancer(arguments, {}, tube[1]);
    ::close(tube[1]);
    if (pid < 0) return std::nullopt;
    ::fcntl(tube[0], F_SETFL, O_NONBLOCK);
    std::string sortie;
    int statut = 0;
    bool fini = false;
    // Each pass serves the main loop first, because the child may be waiting for a D-Bus answer
    // from this very process. It also empties the pipe, as a child that filled it would block and
    // never exit.
    essai::attendre_que([&] {
        tourner();
        char tampon[4096];
        ssize_t n;
        while ((n = ::read(tube[0], tampon, sizeof tampon)) > 0)
            sortie.append(tampon, static_cast<std::size_t>(n));
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. `fini`
        // therefore also means that the child has been reaped and must not be killed or waited for
        // again.
        fini = ::waitpid(pid, &statut, WNOHANG) == pid;
        return fini;
    });
    ::close(tube[0]);
    // The wait ran out: the child is killed and then reaped, so that it does not stay behind as a
    // zombie.
    if (!fini) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    // A signal or a non-zero exit status gives no value, which callers can tell from a command
    // that succeeded and printed nothing.
    if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) return std::nullopt;
    return sortie;
}

class Bureau11 : public testing::Test {
  protected:
    void SetUp() override {
        // `gtk_init_check` reports a missing display instead of ending the program, and a skip in
        // SetUp keeps the test body from running.
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "pas d'affichage";
    }
};

// Without notifications (here the client library cannot be loaded), the start-up log says so as it is on
// this system, where no application bundle exists.
TEST(NotificationsAuDemarrage, SansNotificationsLeJournalLeDit) {
    essai::BancBureau banc;
    // The capture has to start before the installation, which is when the message is written;
    // `GetCapturedStderr` ends it.
    testing::internal::CaptureStderr();
    installer_notifications(*banc.bureau, "libtarvenn-notify-absente.so.4");
    const std::string sortie = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        sortie.find("[tarvenn] INFO notifications : aucun serveur de notifications sur le bus de session "
                    "(ou bibliothèque libnotify absente), les notifications système ne seront pas "
                    "montrées"),
        std::string::npos)
        << sortie;
    EXPECT_EQ(sortie.find("paquet .app"), std::string::npos) << sortie;
    EXPECT_FALSE(banc.bureau->notifications()->etat_autorisation());
}

TEST_F(Bureau11, RaccourciTapeAuClavier) {
    const auto xdotool = essai::programme("xdotool");
    if (!xdotool) GTEST_SKIP() << "xdotool absent";
    essai::BancBureau banc;
    // The bench has handed the desktop its in-memory shortcuts. They are withdrawn before the
    // installation, since this test presses real keys on the display.
    banc.bureau->definir_raccourcis(nullptr);
    Reglages reglages = reglages_par_defaut();
    reglages.raccourcis.composer = "Ctrl+Alt+K";
    installer_raccourcis(banc.bureau, reglages);
    tourner();
    ASSERT_TRUE(essai::sortie_de({*xdotool, "key", "ctrl+alt+k"}));
    std::vector<std::string> vus;
    // `prendre` empties the recorder on each pass, so the lines are gathered in `vus`: the two may
    // arrive in different turns of the loop.
    EXPECT_TRUE(essai::attendre_que([&] {
        tourner();
        for (auto& l : banc.sorties->prendre())
            vus.push_back(l);
        return vus.size() >= 2;
    }));
    EXPECT_EQ(vus, (std::vector<std::string>{"montrer main", "composer null"}));
    // Unregistered on a change: the same keys do nothing any more. A shortcut still registered, pressed
    // after them (the transfer, with a call in progress), marks when the first press has been handled.
    reglages.raccourcis.composer = "";
    appliquer_reglages_systeme(*banc.bureau, nullptr, reglages);
    {
        // The block releases the core's lock before the keys are pressed; handling the shortcut
        // looks at the call and would otherwise wait for this same thread.
        auto e = tarvenn::coeur::etat_coeur(*banc.c).verrouiller();
        coeur::creer_appel(e->appels, coeur::Sens::sortant, "sip:0612@x", std::nullopt, std::nullopt, 0)
            .vue.phase = coeur::PhaseAppel::en_cours;
    }
    ASSERT_TRUE(essai::sortie_de({*xdotool, "key", "ctrl+alt+k"}));
    ASSERT_TRUE(essai::sortie_de({*xdotool, "key", "ctrl+alt+t"}));
    // Drops only the two lines already checked. Those of the new presses enter `vus` through the
    // loop below, so clearing after the key commands loses nothing. Had Ctrl+Alt+K still worked,
    // its "composer null" would come before the transfer and fail the comparison.
    vus.clear();
    EXPECT_TRUE(essai::attendre_que([&] {
        tourner();
        for (auto& l : banc.sorties->prendre())
            vus.push_back(l);
        return vus.size() >= 2;
    }));
    EXPECT_EQ(vus, (std::vector<std::string>{"montrer main", "transferer null"}));
}

TEST_F(Bureau11, MenuDeLaBarreParLeBus) {
    essai::MockSession veilleur;
    if (!veilleur.demarrer(
            {"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher"},
            "org.kde.StatusNotifierWatcher"))
        GTEST_SKIP() << "python3-dbusmock absent";
    const std::string interface_mock = "org.freedesktop.DBus.Mock";
    // The mock needs this method and the properties below before the tray is built, because the
    // tray item announces itself by calling the method. The recorded call later gives the item's
    // path.
    ASSERT_TRUE(veilleur.appeler(
        "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", interface_mock + ".AddMethod",
        {"org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", "s", "", ""}));
    ASSERT_TRUE(veilleur.appeler("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                 interface_mock + ".AddProperties",
                                 {"org.kde.StatusNotifierWatcher",
                                  "{'IsStatusNotifierHostRegistered': <true>, 'ProtocolVersion': <int32 0>, "
                                  "'RegisteredStatusNotifierItems': <@as []>}"}));

    // The application holds its session bus before it builds the tray.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    essai::BancBureau banc;
    // A second `Bureau` is built here on the application's real outputs, with only the
    // do-not-disturb service filled in. The bench supplies the states, the clock and the recorder
    // behind `noter`.
    auto sorties = std::make_shared<SortiesApplication>();
    ServicesBureau services;
    services.regler_ne_pas_deranger = [&](coeur::Coeur&, bool actif, std::optional<std::uint32_t>,
                                          coffre::EcrivainDiffere::Fin) {
        banc.noter(std::string("npd ") + (actif ? "oui" : "non"));
    };
    ParametresBureau p;
    p.etats = banc.etats;
    p.sorties = sorties;
    p.horloge = banc.horloge;
    p.services = services;
    auto bureau = std::make_shared<Bureau>(std::move(p));
    auto barre = construire_menu_barre(bureau, *sorties, false);
    ASSERT_TRUE(barre);

    std::string chemin_element;
    ASSERT_TRUE(essai::attendre_que([&] {
        tourner();
        auto appels = veilleur.appels("RegisterStatusNotifierItem");
        if (appels.empty()) return false;
        // Keeps the text between the first two double quotes of the recorded call. Without a
        // quote, `find` gives npos, npos + 1 is 0 and the whole line is kept, so the check on the
        // leading slash fails and shows it.
        const auto l = appels.front();
        chemin_element = l.substr(l.find('"') + 1);
        chemin_element = chemin_element.substr(0, chemin_element.find('"'));
        return true;
    }));
    ASSERT_TRUE(chemin_element.starts_with("/")) << chemin_element;
    const auto gdbus = essai::programme("gdbus");
    // `g_bus_get_sync` gives the whole process one shared connection, so its unique name is also
    // the address at which the tray item answers.
    const std::string nom = g_dbus_connection_get_unique_name(bus);
    // The command queries this same process, so the main loop must turn while it runs; simply
    // waiting for its end would leave both sides waiting.
    auto propriete = sortie_en_tournant({*gdbus, "call", "--session", "--dest", nom, "--object-path",
                                         chemin_element, "--method", "org.freedesktop.DBus.Properties.Get",
                                         "org.kde.StatusNotifierItem", "Menu"});
    ASSERT_TRUE(propriete) << chemin_element << " " << veilleur.appels("RegisterStatusNotifierItem").front();
    // Cuts the path out from between its single quotes. In (<objectpath '/a/Menu'>,) the quotes
    // are at 13 and 21, so the text starts at 14 and is 21 - 13 - 1 = 7 characters long: /a/Menu.
    const auto debut = propriete->find("'/");
    ASSERT_NE(debut, std::string::npos) << *propriete;
    const std::string chemin_menu =
        propriete->substr(debut + 1, propriete->find('\'', debut + 1) - debut - 1);
    auto titre = sortie_en_tournant({*gdbus, "call", "--session", "--dest", nom, "--object-path",
                                     chemin_element, "--method", "org.freedesktop.DBus.Properties.Get",
                                     "org.kde.StatusNotifierItem", "Title"});
    ASSERT_TRUE(titre);
    EXPECT_NE(titre->find("Tarvenn Phone"), std::string::npos) << *titre;

    // Asks for the tree from the root, item 0, with -1 for no limit of depth and an empty list of
    // names for the full set of properties.
    auto disposition =
        sortie_en_tournant({*gdbus, "call", "--session", "--dest", nom, "--object-path", chemin_menu,
                            "--method", "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []"});
    ASSERT_TRUE(disposition) << chemin_menu << " / " << *propriete;
    // The items in order, with their identifiers in the menu.
    std::vector<std::pair<int, std::string>> elements;
    for (std::size_t pos = 0; (pos = disposition->find("(", pos)) != std::string::npos; ++pos) {
        int id = 0;
        // Each opening bracket is tried as the start of an item. Brackets not followed by a number
        // are passed over, and so is the root, whose identifier is 0. `sscanf` counts the number
        // as soon as it is read, whether or not the rest of the pattern follows.
        if (std::sscanf(disposition->c_str() + pos, "(%d, {", &id) != 1 || id == 0) continue;
        const auto fin = disposition->find("}", pos);
        const std::string proprietes = disposition->substr(pos, fin - pos);
        if (proprietes.find("'separator'") != std::string::npos) {
            elements.emplace_back(id, "---");
        } else if (auto l = proprietes.find("'label': <'"); l != std::string::npos) {
            // The marker 'label': <' is 11 characters long, so the text starts at l + 11. For
            // "Quitter" the closing mark is at l + 18, and 18 - 11 leaves its 7 letters.
            elements.emplace_back(id, proprietes.substr(l + 11, proprietes.find("'>", l) - l - 11));
        }
    }
    // An ASSERT, because the lines below index up to 3. An item with neither a label nor the
    // separator type is not in the list.
    ASSERT_EQ(elements.size(), 4u) << *disposition;
    EXPECT_EQ(elements[0].second, "Afficher Tarvenn Phone");
    EXPECT_EQ(elements[1].second, "Ne pas déranger");
    EXPECT_EQ(elements[2].second, "---");
    EXPECT_EQ(elements[3].second, "Quitter");

    // A failed ASSERT inside the lambda leaves only the lambda; the test goes on and the final
    // comparison then fails as well.
    auto cliquer = [&](int id) {
        ASSERT_TRUE(sortie_en_tournant({*gdbus, "call", "--session", "--dest", nom, "--object-path",
                                        chemin_menu, "--method", "com.canonical.dbusmenu.Event",
                                        std::to_string(id), "clicked", "<int32 0>", "0"}));
        tourner();
    };
    cliquer(elements[1].first);
    // Ticking the item from the program does not toggle do-not-disturb again.
    sorties->cocher_ne_pas_deranger(false);
    tourner();
    // Exactly one line is expected: if the program's own untick had been taken for a click, "npd
    // non" would follow.
    EXPECT_EQ(banc.prendre(), std::vector<std::string>{"npd oui"});
    g_object_unref(bus);
}

TEST_F(Bureau11, PastilleDuLanceur) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus);
    std::vector<std::string> recus;
    // Subscribed before the first signal is sent, as a signal emitted earlier would not be
    // delivered. No sender or path is given, so the process also hears its own signals.
    const guint abonnement = g_dbus_connection_signal_subscribe(
        bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* p,
           gpointer d) {
            // The printed text is a new allocation owned by the callback; the vector stores a
            // copy, so it is freed here.
            gchar* texte = g_variant_print(p, FALSE);
            static_cast<std::vector<std::string>*>(d)->push_back(texte);
            g_free(texte);
        },
        &recus, nullptr);
    SortiesApplication sorties;
    sorties.pastille(12);
    sorties.pastille(0);
    // The callback runs only while the main loop turns, so both signals are collected here and not
    // when `pastille` returns.
    EXPECT_TRUE(essai::attendre_que([&] {
        tourner();
        return recus.size() >= 2;
    }));
    ASSERT_EQ(recus.size(), 2u);
    EXPECT_EQ(recus[0],
              "('application://re.tarvenn.phone.desktop', {'count': <int64 12>, 'count-visible': <true>})");
    // A count of zero must also hide the badge, not show a 0.
    EXPECT_EQ(recus[1],
              "('application://re.tarvenn.phone.desktop', {'count': <int64 0>, 'count-visible': <false>})");
    // The callback holds the address of the local `recus`, so it is removed before that vector
    // goes away and while the connection is still held.
    g_dbus_connection_signal_unsubscribe(bus, abonnement);
    g_object_unref(bus);
}

}  // namespace
}  // namespace tarvenn::bureau
