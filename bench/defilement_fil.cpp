// Scrolling a long thread in the program's own web engine: a WebKitGTK window of the program's size shows the
// built page from the embedded table under the application scheme, with no native side behind it, so the page
// runs on its simulator. A personal conversation of 2,000 messages is opened at its latest message, then
// scrolled 240 px every 50 ms, 80 times up through the earlier pages and 80 times back down, while every
// interval between two frames is recorded. The same scroll is then made over a still copy of that screen: the
// page's document with all 2,000 bubbles in it and nothing left to run, the floor the engine itself sets.
// Prints, for each turn, the number of frames, the median, p95, p99 and worst interval, and how many were
// over 25 ms (a frame missed, with its share of the frames). Timings in the page are whole milliseconds in
// this engine. The machine's load is printed at the start and at the end.
// With --avant DIR, the page built in DIR (another build's interface/dist) is scrolled in the same turns,
// right after this build's, so that a change is judged under the same load of the machine; --avant may be
// given several times. With --charge N, N threads of this process spin for the whole run beside the pages,
// on the processors the run is pinned to (taskset): a busy machine made on purpose. Usage:
// defilement_fil [--tours N] [--avant DIR]... [--charge N]   (under scripts/avec-bureau)
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cadre/schema_application.h"
#include "dossier_page.h"
#include "interface/configuration.h"
#include "interface/table_ressources.h"

namespace {

// The page's part of the benchmark: opens the conversation on the simulator the way a user would (a session,
// Ctrl+2 for the personal space, the Discussions tab, the conversation), scrolls it and sends back one line
// "RESULTAT ..." or "ERREUR ...", then "FIN". `figee` is declared before it.
constexpr const char* pilote = R"JS(
(async () => {
  const dire = (s) => window.webkit.messageHandlers.banc.postMessage(String(s));
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const attendre = async (f, ms = 30000) => {
    const t = performance.now();
    for (;;) {
      const v = f();
      if (v) return v;
      if (performance.now() - t > ms) throw new Error('délai dépassé : ' + f);
      await pause(50);
    }
  };
  const bouton = (racine, texte) => Array.from(racine.querySelectorAll('button')).find((b) => texte.test((b.getAttribute('aria-label') ?? b.textContent).trim()));
  try {
    await attendre(() => window.__tarvenn && document.querySelector('nav[aria-label="Onglets"]'));
    await window.__tarvenn.executer('v2_session', { jeton: 'sim-jeton', compteId: 'c-moi' });
    window.dispatchEvent(new Event('tarvenn:session-v2'));
    await attendre(() => window.__tarvenn.journal.filter((j) => j.cmd === 'v2_session_etat').length >= 2);
    await attendre(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: '2', ctrlKey: true, bubbles: true }));
      // The space's reminder, in full or folded once read (the flag stays from one measure to the next).
      return bouton(document.body, /^Revenir au cabinet$/);
    });
    const n = 2000;
    const e2e = window.__tarvenn.e2e;
    const fin = Date.now() - 60000;
    e2e.messages = Array.from({ length: n }, (_, i) => {
      const moi = i % 3 === 0;
      return { conversationId: 'perso-gwen', idClient: `m${String(i).padStart(4, '0')}`, compteId: moi ? e2e.compteId : 'c-gwen',
               appareilId: moi ? e2e.appareilId : 'app_gwen', genre: 'texte', contenu: `Message numéro ${i}`,
               horodatage: fin - (n - 1 - i) * 60000, preuve: null };
    });
    bouton(document.querySelector('nav[aria-label="Onglets"]'), /^Discussions/).click();
    (await attendre(() => { const r = document.querySelector('[aria-label="Espace Personnel"]'); return r && bouton(r, /Gwen Le Bihan/); })).click();
    await attendre(() => document.querySelector('.fil-personnel .bulle[data-id="m1999"]'));
    await pause(1500);
    let liste = document.querySelector('.fil-personnel .fil-messages');
    if (figee) {
      // The body's copy carries no listener and no component: the page's scripts act on the old one.
      const copie = document.body.cloneNode(true);
      document.body.replaceWith(copie);
      liste = copie.querySelector('.fil-personnel .fil-messages');
      const modeles = [...liste.children];
      while (liste.children.length < n) liste.prepend(modeles[liste.children.length % modeles.length].cloneNode(true));
      liste.scrollTop = liste.scrollHeight;
      await pause(500);
    }
    dire('DEBUT');
    const intervalles = [];
    let derniere = 0;
    let finie = false;
    const image = (t) => {
      if (derniere) intervalles.push(t - derniere);
      derniere = t;
      if (!finie) requestAnimationFrame(image);
    };
    requestAnimationFrame(image);
    for (let i = 0; i < 160; i++) {
      liste.scrollTop += i < 80 ? -240 : 240;
      await pause(50);
    }
    finie = true;
    const tri = [...intervalles].sort((a, b) => a - b);
    const q = (p) => tri[Math.min(tri.length - 1, Math.floor(p * tri.length))].toFixed(1);
    const tard = tri.filter((x) => x > 25).length;
    dire(`RESULTAT ${tri.length} images, médiane ${q(0.5)} ms, p95 ${q(0.95)} ms, p99 ${q(0.99)} ms, max ${tri[tri.length - 1].toFixed(1)} ms, ${tard} au-delà de 25 ms (${Math.round((100 * tard) / tri.length)} %)`);
  } catch (e) {
    dire('ERREUR ' + e);
  }
  dire('FIN');
})();
)JS";

// One measure of a turn: this build's page, another build's (its context serves that build's folder) or
// the still copy.
struct Sujet {
    std::string nom;
    WebKitWebContext* contexte = nullptr;  // null: this build's page, from the default context
    bool figee = false;
};

// Processor time (ms) used so far by the web processes this one started (all their threads, and their main
// threads alone) and by this process's main thread (the window's side; the busy threads left out).
struct TempsProcesseur {
    double web = 0;
    double web_principal = 0;
    double fenetre = 0;
};

// User and system time of a /proc stat file, in ms; its command name in `nom`.
double temps_stat(const std::filesystem::path& fichier, std::string* nom = nullptr, long* parent = nullptr) {
    std::ifstream f(fichier);
    std::string texte((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto ouvre = texte.find('(');
    const auto ferme = texte.rfind(')');
    if (ouvre == std::string::npos || ferme == std::string::npos) return 0;
    if (nom) *nom = texte.substr(ouvre + 1, ferme - ouvre - 1);
    std::vector<std::string> champs;
    std::string champ;
    for (char c : texte.substr(ferme + 2))
        if (c == ' ') {
            champs.push_back(champ);
            champ.clear();
        } else {
            champ += c;
        }
    if (champs.size() < 13) return 0;
    if (parent) *parent = std::atol(champs[1].c_str());
    return (std::atof(champs[11].c_str()) + std::atof(champs[12].c_str())) * 1000.0 / sysconf(_SC_CLK_TCK);
}

TempsProcesseur temps_processeur() {
    TempsProcesseur t;
    t.fenetre = temps_stat("/proc/thread-self/stat");
    const long moi = getpid();
    std::error_code e;
    for (const auto& d : std::filesystem::directory_iterator("/proc", e)) {
        const auto pid = d.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string nom;
        long parent = 0;
        const double total = temps_stat(d.path() / "stat", &nom, &parent);
        if (parent != moi || !nom.starts_with("WebKitWebProces")) continue;
        t.web += total;
        t.web_principal += temps_stat(d.path() / "task" / pid / "stat");
    }
    return t;
}

struct Banc {
    TempsProcesseur temps_debut;
    int tours = 3;
    std::vector<Sujet> ordre;  // the measures of one turn
    int mesure = 0;
    GtkWidget* fenetre = nullptr;
    bool echec = false;
    const Sujet& sujet() const { return ordre[static_cast<std::size_t>(mesure) % ordre.size()]; }
};

std::string charge_machine() {
    std::ifstream f("/proc/loadavg");
    std::string un, cinq, quinze;
    f >> un >> cinq >> quinze;
    return un + " " + cinq + " " + quinze;
}

void lancer_mesure(Banc& b);

void recu(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer donnees) {
    auto& b = *static_cast<Banc*>(donnees);
    char* texte = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
    const std::string s = texte;
    g_free(texte);
    if (s == "DEBUT") {
        b.temps_debut = temps_processeur();
    } else if (s.starts_with("RESULTAT ")) {
        const auto t = temps_processeur();
        std::printf("tour %d, %s : %s ; processeur : page %.0f ms (fil principal %.0f ms), fenêtre %.0f ms\n",
                    b.mesure / static_cast<int>(b.ordre.size()) + 1, b.sujet().nom.c_str(), s.c_str() + 9,
                    t.web - b.temps_debut.web, t.web_principal - b.temps_debut.web_principal,
                    t.fenetre - b.temps_debut.fenetre);
    } else if (s.starts_with("ERREUR ")) {
        std::fprintf(stderr, "%s\n", s.c_str());
        b.echec = true;
    } else if (s == "FIN") {
        std::fflush(stdout);
        // The window goes once the page's handler has returned.
        g_idle_add(
            [](gpointer d) -> gboolean {
                auto& b = *static_cast<Banc*>(d);
                gtk_widget_destroy(b.fenetre);
                b.fenetre = nullptr;
                if (b.echec || ++b.mesure >= b.tours * static_cast<int>(b.ordre.size()))
                    gtk_main_quit();
                else
                    lancer_mesure(b);
                return G_SOURCE_REMOVE;
            },
            &b);
    }
}

void charge(WebKitWebView* vue, WebKitLoadEvent e, gpointer donnees) {
    if (e != WEBKIT_LOAD_FINISHED) return;
    const auto& b = *static_cast<Banc*>(donnees);
    const std::string script =
        std::string("const figee = ") + (b.sujet().figee ? "true" : "false") + ";\n" + pilote;
    webkit_web_view_evaluate_javascript(vue, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void lancer_mesure(Banc& b) {
    b.fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(b.fenetre), 1180, 760);
    WebKitUserContentManager* contenu = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(contenu, "banc");
    g_signal_connect(contenu, "script-message-received::banc", G_CALLBACK(recu), &b);
    GtkWidget* vue = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                     b.sujet().contexte ? b.sujet().contexte : webkit_web_context_get_default(),
                     "user-content-manager", contenu, nullptr));
    g_object_unref(contenu);
    g_signal_connect(vue, "load-changed", G_CALLBACK(charge), &b);
    gtk_container_add(GTK_CONTAINER(b.fenetre), vue);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vue), "tarvenn-app://localhost/?scene=repos");
    gtk_widget_show_all(b.fenetre);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Banc b;
    std::vector<std::string> avants;
    int charge = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--tours") == 0)
            b.tours = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--avant") == 0)
            avants.emplace_back(argv[i + 1]);
        else if (std::strcmp(argv[i], "--charge") == 0)
            charge = std::max(0, std::atoi(argv[i + 1]));
    tarvenn::cadre::enregistrer_schema_application(webkit_web_context_get_default(),
                                                   tarvenn::interface::table_ressources());
    b.ordre.push_back({"fil de 2000 messages"});
    for (const auto& avant : avants) {
        if (!std::filesystem::is_regular_file(std::filesystem::path(avant) / "index.html")) {
            std::fprintf(stderr, "%s : pas de page construite (index.html)\n", avant.c_str());
            return 2;
        }
        WebKitWebContext* contexte = webkit_web_context_new();
        tarvenn::cadre::enregistrer_schema_application(contexte, tarvenn::banc::source_dossier(avant));
        b.ordre.push_back({avants.size() == 1 ? "fil de 2000 messages, page de --avant"
                                              : "fil de 2000 messages, page de " + avant,
                           contexte});
    }
    b.ordre.push_back({"copie figée, 2000 bulles", nullptr, true});
    // The busy threads spin until the process ends.
    std::atomic<bool> fini = false;
    std::vector<std::jthread> boucles;
    for (int i = 0; i < charge; ++i)
        boucles.emplace_back([&fini] {
            while (!fini.load(std::memory_order_relaxed)) {
            }
        });
    std::printf("charge de la machine au départ : %s%s\n", charge_machine().c_str(),
                charge ? (", " + std::to_string(charge) + " boucles occupées à côté").c_str() : "");
    lancer_mesure(b);
    // A page that never answers ends the run rather than hanging it.
    g_timeout_add_seconds(
        120 * static_cast<guint>(b.ordre.size() * static_cast<std::size_t>(b.tours)),
        [](gpointer) -> gboolean {
            std::fprintf(stderr, "délai dépassé\n");
            std::exit(1);
        },
        nullptr);
    gtk_main();
    fini = true;
    std::printf("charge à la fin : %s\n", charge_machine().c_str());
    return b.echec ? 1 : 0;
}
