// The real window under a display: the page of "main" reaches the native side through invoke and receives
// replies and events as data, a state sent again unchanged only once unless a page asked for it; a page in
// another window has no bridge; a second launch hands its arguments to the running instance and ends at once
// with status 0.
#include "cadre/fenetre.h"
#include "cadre/application.h"
#include "cadre/principal.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>

// After the test framework, whose names the X11 headers' macros would take.
#include <gdk/gdkx.h>

extern char** environ;

namespace tarvenn::cadre {
namespace {

constexpr const char* identifiant_essai = "re.tarvenn.phone.essai.cadre";

constexpr std::string_view page_principale = R"HTML(<!doctype html><html><head><meta charset="utf-8"></head>
<body><script>
const n = window.__tarvennNatif;
const etats = [];
n.listen('etat', (d) => etats.push(d.n));
n.listen('bonjour', (d) => {
  n.invoke('rapport', {evenement: d, etats: [...etats]});
  n.invoke('etat', {});
});
n.listen('revu', () => n.invoke('rapport', {etats_apres_demande: etats}));
n.invoke('ping', {x: 41}).then((v) => n.invoke('rapport', {ping: v}));
n.invoke('inconnue', {}).catch((e) => n.invoke('rapport', {inconnue: e}));
n.invoke('echec', {}).catch((e) => n.invoke('rapport', {echec: e}));
n.invoke('octets', new Uint8Array([1, 2, 3])).then((v) => n.invoke('rapport', {octets: v}));
n.invoke('pret', {}).then(() => {
  location.href = 'http://127.0.0.1:9/ailleurs';
  setTimeout(() => n.invoke('rapport', {adresse: location.href}), 300);
});
</script></body></html>)HTML";

constexpr std::string_view page_autre = R"HTML(<!doctype html><html><head><meta charset="utf-8"></head>
<body><script>
const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvenn;
document.title = 'natif:' + typeof window.__tarvennNatif + ' canal:' + typeof canal;
</script></body></html>)HTML";

class SourceEssai final : public SourceRessources {
  public:
    std::optional<Ressource> trouver(std::string_view chemin) const override {
        std::string_view page;
        if (chemin == "/index.html")
            page = page_principale;
        else if (chemin == "/autre.html")
            page = page_autre;
        else
            return std::nullopt;
        return Ressource{{page.begin(), page.end()}, "text/html", {}};
    }
};

ContexteApplication contexte_essai() {
    ContexteApplication c;
    c.nom = "Essai";
    c.identifiant = identifiant_essai;
    c.version = "0.0.0";
    c.fenetres.push_back({"main", "Tarvenn Phone", "index.html", 640, 480, 360, 560, true, true});
    c.fenetres.push_back({"visio", "Visio", "autre.html", 320, 240, 0, 0, true, true});
    c.ressources = std::make_shared<SourceEssai>();
    return c;
}

// Answers like the dispatcher: some commands at once, some later from another thread.
class PorteEssai final : public PorteCommandes {
  public:
    Application* application = nullptr;
    std::mutex verrou;
    std::map<std::string, Json> rapports;
    std::vector<std::string> fenetres_appelantes;

    bool traiter(RequeteCommande r, Repondeur repondre) override {
        {
            std::lock_guard g(verrou);
            fenetres_appelantes.push_back(r.fenetre);
        }
        if (r.commande == "ping") {
            auto x = std::get<Json>(r.corps).value("x", 0);
            std::thread([repondre, x] { repondre(Json{{"pong", x + 1}}); }).detach();
        } else if (r.commande == "echec") {
            repondre(std::unexpected("Le numéro est invalide."));
        } else if (r.commande == "octets") {
            const auto* octets = std::get_if<std::vector<std::uint8_t>>(&r.corps);
            repondre(Json(octets ? octets->size() : 0));
        } else if (r.commande == "pret") {
            // A state sent again as it was reaches the page once; a change back to an earlier text does.
            for (const char* texte : {R"({"n":1})", R"({"n":1})", R"({"n":2})", R"({"n":2})", R"({"n":1})"})
                application->emettre_texte("etat", texte);
            application->emettre("bonjour", {{"salut", "à tous"}, {"guillemet", "\"'</script>"}});
            repondre(Json());
        } else if (r.commande == "etat") {
            // The page asked for the whole state: the next text goes out even if it is the last one sent.
            application->emettre_texte("etat", R"({"n":1})");
            application->emettre("revu", Json::object());
            repondre(Json());
        } else if (r.commande == "rapport") {
            const auto& corps = std::get<Json>(r.corps);
            std::lock_guard g(verrou);
            for (const auto& [cle, valeur] : corps.items())
                rapports[cle] = valeur;
            repondre(Json());
        } else {
            return false;
        }
        return true;
    }
};

struct Observation {
    std::string titre_visio;
    std::vector<std::string> arguments_seconde;
    std::string dossier_seconde;
    std::string lancement_seconde;  // the launch identifier the display had while the handler ran
    int code_seconde = -1;
};

// The launch identifier a desktop gives the second launch: the first instance presents its window under it.
constexpr const char* lancement_essai = "essai-lancement_TIME4242";

int lancer_seconde_instance() {
    char* chemin = realpath("/proc/self/exe", nullptr);
    std::string exe = chemin ? chemin : "";
    free(chemin);
    std::vector<std::string> args = {exe, "--gtest_filter=Fenetre.SecondeInstanceEnfant"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"TARVENN_ESSAI_SECONDE=1",
                                    std::string("DESKTOP_STARTUP_ID=") + lancement_essai};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int statut = 0;
    waitpid(pid, &statut, 0);
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

// The call's text as the glue writes it: the command up to the first line break, then the arguments' JSON or
// a byte body's values; what does not read loses its body, never its command.
TEST(Fenetre, MessageDuPont) {
    using Octets = std::vector<std::uint8_t>;
    const struct {
        std::string_view texte;
        std::string commande;
        CorpsCommande corps;
    } cas[] = {
        {"appeler\na{\"numero\":\"0102\\n03\"}", "appeler", Json{{"numero", "0102\n03"}}},
        {"plugin:window|set_size\na{}", "plugin:window|set_size", Json::object()},
        {"octets\no[1,2,300,-1,3]", "octets", Octets{1, 2, 3}},
        {"octets\no[]", "octets", Octets{}},
        {"octets\no{\"x\":1}", "octets", Octets{}},
        {"appeler\na{\"numero\":", "appeler", Json()},
        {"etat", "etat", Json()},
        {"etat\nx{}", "etat", Json()},
        {"", "", Json()},
    };
    for (const auto& c : cas) {
        const auto m = lire_message_pont(c.texte);
        EXPECT_EQ(m.commande, c.commande) << c.texte;
        EXPECT_EQ(m.corps, c.corps) << c.texte;
    }
    // A key given twice stays twice, for the command's readers to refuse.
    const auto deux_fois =
        lire_message_pont("e2e_moderer\na{\"relation\":{\"bloque\":true,\"bloque\":false}}");
    EXPECT_EQ(std::get<Json>(deux_fois.corps).dump(), R"({"relation":{"bloque":true,"bloque":false}})");
}

TEST(Fenetre, PontEvenementsEtSecondeInstance) {
    if (std::getenv("TARVENN_ESSAI_SECONDE")) GTEST_SKIP();
    auto porte = std::make_shared<PorteEssai>();
    Observation obs;
    ConstructeurApplication constructeur;
    constructeur
        .instance_unique([&obs](Application& a, const SecondeInstance& s) {
            obs.arguments_seconde = s.arguments;
            obs.dossier_seconde = s.dossier;
            GdkDisplay* affichage = gdk_display_get_default();
            if (GDK_IS_X11_DISPLAY(affichage))
                if (const char* id = gdk_x11_display_get_startup_notification_id(affichage))
                    obs.lancement_seconde = id;
            if (auto* f = a.fenetre("main")) f->montrer();
        })
        .preparation([](Application& a) -> std::expected<void, std::string> {
            for (const auto& d : a.contexte().fenetres)
                if (auto f = a.creer_fenetre(d); !f) return std::unexpected(f.error());
            return {};
        })
        .commandes(porte);
    auto application = constructeur.construire(contexte_essai());
    ASSERT_TRUE(application) << application.error();
    porte->application = application->get();
    Application& app = **application;

    g_timeout_add_seconds(
        90,
        [](gpointer a) -> gboolean {
            ADD_FAILURE() << "the page did not report in time";
            static_cast<Application*>(a)->quitter(1);
            return G_SOURCE_REMOVE;
        },
        &app);

    bool seconde_lancee = false;
    int code = app.executer({"essai"}, [&](Application& a, const EvenementExecution& e) {
        if (e.genre != EvenementExecution::Genre::pret) return;
        // Poll the page's reports from the loop until everything has arrived.
        g_timeout_add(
            50,
            [](gpointer d) -> gboolean {
                auto* etat = static_cast<std::tuple<Application*, PorteEssai*, Observation*, bool*>*>(d);
                auto& [a, p, o, lancee] = *etat;
                if (auto* visio = a->fenetre("visio"))
                    if (const char* t = webkit_web_view_get_title(visio->vue())) o->titre_visio = t;
                bool complet;
                {
                    std::lock_guard g(p->verrou);
                    complet = p->rapports.size() >= 8 && !o->titre_visio.empty();
                }
                if (!complet) return G_SOURCE_CONTINUE;
                if (!*lancee) {
                    *lancee = true;
                    std::thread([a, o] {
                        int c = lancer_seconde_instance();
                        sur_thread_principal([a, o, c] {
                            o->code_seconde = c;
                            a->quitter(0);
                        });
                    }).detach();
                }
                return G_SOURCE_REMOVE;
            },
            new std::tuple<Application*, PorteEssai*, Observation*, bool*>(&a, porte.get(), &obs,
                                                                           &seconde_lancee));
    });
    EXPECT_EQ(code, 0);

    std::lock_guard g(porte->verrou);
    EXPECT_EQ(porte->rapports["ping"], (Json{{"pong", 42}}));
    EXPECT_EQ(porte->rapports["inconnue"], "Command inconnue not found");
    EXPECT_EQ(porte->rapports["echec"], "Le numéro est invalide.");
    EXPECT_EQ(porte->rapports["octets"], 3);
    EXPECT_EQ(porte->rapports["evenement"], (Json{{"salut", "à tous"}, {"guillemet", "\"'</script>"}}));
    EXPECT_EQ(porte->rapports["etats"], Json::parse("[1, 2, 1]"));
    EXPECT_EQ(porte->rapports["etats_apres_demande"], Json::parse("[1, 2, 1, 1]"));
    EXPECT_EQ(porte->rapports["adresse"], "tarvenn-app://localhost/index.html")
        << "main must not leave the app";
    for (const auto& f : porte->fenetres_appelantes)
        EXPECT_EQ(f, "main");
    EXPECT_EQ(obs.titre_visio, "natif:undefined canal:undefined");

    EXPECT_EQ(obs.code_seconde, 0);
    ASSERT_EQ(obs.arguments_seconde.size(), 3u);
    EXPECT_EQ(obs.arguments_seconde[1], "tarvenn://appeler?numero=0612345678");
    EXPECT_EQ(obs.arguments_seconde[2], "--minimise");
    char dossier[4096];
    EXPECT_EQ(obs.dossier_seconde, std::string(getcwd(dossier, sizeof dossier)));
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        EXPECT_EQ(obs.lancement_seconde, lancement_essai);
    }
}

// Setup in two steps: the windows of the first are shown and have drawn a frame when the rest runs, and a
// command sent before the end of setup reaches the dispatcher only after it, in its order.
TEST(Fenetre, PremieresFenetresPuisPreparation) {
    if (std::getenv("TARVENN_ESSAI_SECONDE")) GTEST_SKIP();
    struct Journal final : PorteCommandes {
        std::vector<std::string> suite;
        bool traiter(RequeteCommande r, Repondeur repondre) override {
            suite.push_back(r.commande);
            repondre(Json());
            return true;
        }
    };
    auto porte = std::make_shared<Journal>();
    bool fenetre_peinte = false;
    int images = 0;
    ConstructeurApplication constructeur;
    constructeur
        .premieres_fenetres([&](Application& a) -> std::expected<void, std::string> {
            auto f = a.creer_fenetre(a.contexte().fenetres.front());
            if (!f) return std::unexpected(f.error());
            if (GdkFrameClock* horloge = gtk_widget_get_frame_clock((*f)->widget()))
                g_signal_connect_swapped(horloge, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &images);
            for (const char* commande : {"avant-1", "avant-2"})
                a.invoquer({"main", commande, Json()}, [&, commande](ReponseCommande) {
                    porte->suite.push_back(std::string("réponse ") + commande);
                });
            return {};
        })
        .preparation([&](Application& a) -> std::expected<void, std::string> {
            auto* f = a.fenetre("main");
            fenetre_peinte = f && gtk_widget_get_mapped(f->widget()) && images > 0;
            porte->suite.push_back("préparation");
            return {};
        })
        .commandes(porte);
    auto application = constructeur.construire(contexte_essai());
    ASSERT_TRUE(application) << application.error();
    int code = (*application)->executer({"essai"}, [](Application& a, const EvenementExecution& e) {
        if (e.genre == EvenementExecution::Genre::pret) a.quitter(0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fenetre_peinte) << "setup ran before the first window drew its first frame";
    EXPECT_EQ(porte->suite, (std::vector<std::string>{"préparation", "avant-1", "réponse avant-1", "avant-2",
                                                      "réponse avant-2"}));
}

// The prerequisite work runs off the main thread while the main loop keeps turning (here it is what lets
// that work end), and the rest of setup waits for it.
TEST(Fenetre, PrealableHorsDuFilPrincipal) {
    if (std::getenv("TARVENN_ESSAI_SECONDE")) GTEST_SKIP();
    std::promise<void> boucle_vue;
    std::atomic<bool> prealable_fini = false;
    bool prealable_avant_preparation = false;
    std::thread fil;
    ConstructeurApplication constructeur;
    constructeur
        .premieres_fenetres([&](Application& a) -> std::expected<void, std::string> {
            auto f = a.creer_fenetre(a.contexte().fenetres.front());
            if (!f) return std::unexpected(f.error());
            // Fires only if the main loop turns while the prerequisite waits.
            g_timeout_add(
                500,
                +[](gpointer p) -> gboolean {
                    static_cast<std::promise<void>*>(p)->set_value();
                    return G_SOURCE_REMOVE;
                },
                &boucle_vue);
            return {};
        })
        .prealable([&](Application&, std::function<void()> fin) {
            fil = std::thread([&, fin] {
                boucle_vue.get_future().wait();
                prealable_fini = true;
                fin();
            });
        })
        .preparation([&](Application&) -> std::expected<void, std::string> {
            prealable_avant_preparation = prealable_fini;
            return {};
        });
    auto application = constructeur.construire(contexte_essai());
    ASSERT_TRUE(application) << application.error();
    int code = (*application)->executer({"essai"}, [](Application& a, const EvenementExecution& e) {
        if (e.genre == EvenementExecution::Genre::pret) a.quitter(0);
    });
    fil.join();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(prealable_avant_preparation);
}

// Run only as the child of the test above: a second launch with the same identity.
TEST(Fenetre, SecondeInstanceEnfant) {
    if (!std::getenv("TARVENN_ESSAI_SECONDE")) GTEST_SKIP();
    ConstructeurApplication constructeur;
    constructeur.preparation([](Application&) -> std::expected<void, std::string> {
        return std::unexpected("a second launch must not run setup");
    });
    auto application = constructeur.construire(contexte_essai());
    ASSERT_TRUE(application);
    int code = (*application)
                   ->executer({"essai", "tarvenn://appeler?numero=0612345678", "--minimise"},
                              [](Application&, const EvenementExecution&) {});
    std::exit(code);
}

}  // namespace
}  // namespace tarvenn::cadre
