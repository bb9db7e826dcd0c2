// The built interface in the real window: the page loads from the application scheme under its policy
// (module script runs, inline script refused, secure context), invokes `etat` through the bridge and shows
// the failure panel with the native error text when no snapshot comes; a page of another origin has no
// bridge at all.
#include "cadre/application.h"
#include "cadre/fenetre.h"
#include "interface/configuration.h"
#include "interface/table_ressources.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <unistd.h>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tarvenn::interface {
namespace {

using commun::Json;

// The dispatcher as it stands before the snapshot exists: `etat` is not found yet.
class PorteEssai final : public cadre::PorteCommandes {
  public:
    // Taken by both traiter and a_recu, so calls can be logged and looked up from different
    // threads.
    std::mutex verrou;
    // Holds each command that reached traiter, answered or not; one dealt with before the
    // dispatcher leaves no entry, which the set_size check at the end relies on.
    std::vector<std::pair<std::string, std::string>> appels;  // window, command
    // Logs the call first, then returns true only if it has replied. On false, repondre is left
    // uncalled, and the page gets the not-found error that the test expects for `etat`.
    bool traiter(cadre::RequeteCommande r, cadre::Repondeur repondre) override {
        {
            // The inner scope frees the lock before repondre runs: std::mutex is not recursive, so
            // a reply leading back here under the lock would deadlock.
            std::lock_guard g(verrou);
            appels.emplace_back(r.fenetre, r.commande);
        }
        if (r.commande == "version_appli") {
            repondre(Json(std::string(version_paquet)));
            return true;
        }
        return false;
    }
    bool a_recu(std::string_view fenetre, std::string_view commande) {
        std::lock_guard g(verrou);
        for (const auto& [f, c] : appels)
            if (f == fenetre && c == commande) return true;
        return false;
    }
};

// Filled by the callbacks of the main loop while executer runs, and read by the checks once it has
// returned.
struct Releve {
    std::string page;              // JSON text gathered in the app page
    std::string autre;             // title of the page of another origin
    // The measures stay at zero until the final reading, so a run that never settles fails the
    // comparisons below.
    int largeur = 0, hauteur = 0;  // of main once the page has mounted
    int x = 0, y = 0;              // its position then
    int largeur_ecran = 0, hauteur_ecran = 0;
    int largeur_icone = 0;
    bool fini = false;
};

// Evaluated again at each tick, so the `__essaiInline` test keeps the set-up to one time per page.
// The listener is placed before the script element is added, or its violation could be missed. The
// marker stays 'pose' if the element is refused and becomes 'execute' if it runs. The violation
// event is delivered later, so it may only show in a following reading.
constexpr const char* script_releve = R"JS(
(() => {
  if (!window.__essaiInline) {
    window.__essaiInline = 'pose';
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
    const s = document.createElement('script');
    s.textContent = 'window.__essaiInline = "execute"';
    document.head.appendChild(s);
  }
  const t = (sel) => document.querySelector(sel)?.textContent ?? null;
  return JSON.stringify({
    titre: t('h1'), erreur: t('.erreur-etat'), chargement: t('.lecteur-ecran'),
    subtle: typeof crypto.subtle, inline: window.__essaiInline, violations: window.__violations,
    natif: typeof window.__tarvennNatif, adresse: location.href,
  });
})()
)JS";

// The title is this page's only way to report. With a message handler present it would become
// 'repondu:' or 'refuse:'; without one it also tells whether the bridge object exists.
constexpr const char* page_autre =
    R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvenn;
if (canal) canal.postMessage({c: 'etat', a: {}}).then((r) => { document.title = 'repondu:' + r; },
                                                        (e) => { document.title = 'refuse:' + e; });
else document.title = 'sans-canal:' + typeof window.__tarvennNatif;
</script></body></html>)HTML";

TEST(PageFenetre, PageEmbarqueeEtAutreOrigine) {
    httplib::Server serveur;
    serveur.Get(
        "/", [](const httplib::Request&, httplib::Response& r) { r.set_content(page_autre, "text/html"); });
    // Binding comes before the thread starts, so the port the system picked is known when the
    // window's address is built.
    const int port = serveur.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks until serveur.stop(), hence a thread of its own beside the GTK
    // loop.
    std::thread fil([&] { serveur.listen_after_bind(); });

    // The process id in the name keeps runs going on at the same time out of each other's data.
    const auto donnees =
        std::filesystem::temp_directory_path() / ("tarvenn-page-" + std::to_string(::getpid()));
    auto porte = std::make_shared<PorteEssai>();
    cadre::ConstructeurApplication constructeur;
    constructeur
        .preparation([&](cadre::Application& a) -> std::expected<void, std::string> {
            a.definir_dossier_donnees(donnees);
            if (auto f = a.creer_fenetre(fenetre_principale()); !f) return std::unexpected(f.error());
            cadre::DescripteurFenetre visio{"visio", "Visio", "", 320, 240, 0, 0, true, true};
            auto v = a.creer_fenetre(visio);
            if (!v) return std::unexpected(v.error());
            const std::string adresse = "http://127.0.0.1:" + std::to_string(port) + "/";
            // Loading over http gives this window an origin other than the application scheme's.
            webkit_web_view_load_uri((*v)->vue(), adresse.c_str());
            return {};
        })
        .commandes(porte);
    auto contexte = creer_contexte_application(table_ressources());
    ASSERT_TRUE(contexte);
    contexte->identifiant = "re.tarvenn.phone.essai.page";
    auto application = constructeur.construire(std::move(*contexte));
    ASSERT_TRUE(application) << application.error();
    cadre::Application& app = **application;

    Releve releve;
    // Ends a run that would otherwise poll forever: it records a failure and makes the exit code
    // 1.
    g_timeout_add_seconds(
        60,
        [](gpointer a) -> gboolean {
            ADD_FAILURE() << "the pages did not settle in time";
            static_cast<cadre::Application*>(a)->quitter(1);
            return G_SOURCE_REMOVE;
        },
        &app);
    // GLib callbacks are plain functions with one pointer argument, so what they need is gathered
    // here.
    struct Etat {
        cadre::Application* app;
        Releve* releve;
        PorteEssai* porte;
    };
    auto* etat = new Etat{&app, &releve, porte.get()};
    const int code = app.executer({"essai"}, [etat](cadre::Application&, const cadre::EvenementExecution& e) {
        if (e.genre != cadre::EvenementExecution::Genre::pret) return;
        g_timeout_add(
            250,
            [](gpointer d) -> gboolean {
                auto* s = static_cast<Etat*>(d);
                // An empty title is ignored, so `autre` stays empty until the other page's script
                // has set one.
                if (auto* v = s->app->fenetre("visio"))
                    if (const char* t = webkit_web_view_get_title(v->vue()); t && *t) s->releve->autre = t;
                auto* m = s->app->fenetre("main");
                if (!m) return G_SOURCE_CONTINUE;
                // The evaluation is asynchronous: the tick returns before its result arrives, and
                // the callback stores it later in the loop.
                webkit_web_view_evaluate_javascript(
                    m->vue(), script_releve, -1, nullptr, nullptr, nullptr,
                    [](GObject* vue, GAsyncResult* r, gpointer d) {
                        auto* s = static_cast<Etat*>(d);
                        JSCValue* v =
                            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vue), r, nullptr);
                        // A failed evaluation gives null; the reading is dropped and the next tick
                        // tries again.
                        if (!v) return;
                        gchar* t = jsc_value_to_string(v);
                        s->releve->page = t ? t : "";
                        g_free(t);
                        g_object_unref(v);
                        // Parsing without exceptions turns bad text into a discarded value, which
                        // is_object rejects before any key is read. The script writes every key,
                        // with null for an absent element, so the lookup on a const object is
                        // valid.
                        const auto j = Json::parse(s->releve->page, nullptr, false);
                        // The two pages settle in either order, so both results are required.
                        // `fini` keeps a second evaluation already under way from measuring and
                        // quitting again.
                        if (!s->releve->fini && j.is_object() && j["erreur"].is_string() &&
                            !s->releve->autre.empty()) {
                            s->releve->fini = true;
                            if (auto* m = s->app->fenetre("main")) {
                                // Measured only now, because the error panel proves that the page
                                // has mounted.
                                gtk_window_get_size(GTK_WINDOW(m->widget()), &s->releve->largeur,
                                                    &s->releve->hauteur);
                                gtk_window_get_position(GTK_WINDOW(m->widget()), &s->releve->x,
                                                        &s->releve->y);
                                GdkDisplay* d = gtk_widget_get_display(m->widget());
                                // Some displays report no primary monitor; the first one then
                                // stands in.
                                if (GdkMonitor* e = gdk_display_get_primary_monitor(d)
                                                        ? gdk_display_get_primary_monitor(d)
                                                        : gdk_display_get_monitor(d, 0)) {
                                    GdkRectangle zone{};
                                    gdk_monitor_get_workarea(e, &zone);
                                    s->releve->largeur_ecran = zone.width;
                                    s->releve->hauteur_ecran = zone.height;
                                }
                                // Without an icon the width stays 0 and the check for 32 fails.
                                if (GdkPixbuf* i = gtk_window_get_icon(GTK_WINDOW(m->widget())))
                                    s->releve->largeur_icone = gdk_pixbuf_get_width(i);
                            }
                            s->app->quitter(0);
                        }
                    },
                    s);
                // `fini` is set by the evaluation's callback, not by this tick, so the timer can
                // only stop on a later one.
                return s->releve->fini ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
            },
            etat);
    });
    // The stop must come before the join, since the thread returns only when the server stops
    // listening.
    serveur.stop();
    fil.join();
    std::filesystem::remove_all(donnees);
    EXPECT_EQ(code, 0);

    const auto j = Json::parse(releve.page, nullptr, false);
    ASSERT_TRUE(j.is_object()) << releve.page;
    EXPECT_EQ(j["adresse"], "tarvenn-app://localhost/index.html");
    EXPECT_EQ(j["natif"], "object");
    EXPECT_EQ(j["subtle"], "object") << "the application scheme is a secure context";
    EXPECT_EQ(j["inline"], "pose") << "an inline script must not run under the policy";
    // The marker alone would also read 'pose' if the element had never been tried; the recorded
    // violation shows that the policy refused it.
    EXPECT_NE(j["violations"].dump().find("script-src"), std::string::npos);
    // No snapshot: after the start delay the failure panel shows the native error text unchanged.
    EXPECT_EQ(j["titre"], "Le poste ne répond pas");
    EXPECT_EQ(j["erreur"], "Command etat not found");
    EXPECT_TRUE(porte->a_recu("main", "etat"));
    EXPECT_TRUE(porte->a_recu("main", "version_appli"));
    // The page resizes its window once at mount, through the one framework operation it may call for it.
    EXPECT_EQ(releve.largeur, 1100);
    EXPECT_EQ(releve.hauteur, 700);
    // Opened centred at its configured size, it is resized about its centre: still centred.
    ASSERT_GT(releve.largeur_ecran, 0);
    // On a work area 1920 wide, (1920 - 1100) / 2 gives 410, so 408 to 412 pass.
    EXPECT_NEAR(releve.x, (releve.largeur_ecran - 1100) / 2, 2);
    EXPECT_NEAR(releve.y, (releve.hauteur_ecran - 700) / 2, 2);
    EXPECT_EQ(releve.largeur_icone, 32);
    EXPECT_FALSE(porte->a_recu("main", "plugin:window|set_size"))
        << "handled by the window, not the dispatcher";

    // This exact title means that neither the message handler nor the bridge object was there.
    EXPECT_EQ(releve.autre, "sans-canal:undefined");
    EXPECT_FALSE(porte->a_recu("visio", "etat"));
    delete etat;
}

}  // namespace
}  // namespace tarvenn::interface
