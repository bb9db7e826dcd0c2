/*
 * Runs the application's real window inside a test process and lets the test drive it through page
 * scripts, key presses and events from a fake engine. The constructor starts a thread that carries
 * engine events to the core, and construire builds the window, the core and the engine link. It
 * must succeed before the methods that use application_. executer then runs the main loop and
 * reads the page at intervals, handing each JSON object to the test's callback until that accepts
 * one or time runs out. The free functions supply ready-made account, call and keyboard steps for
 * such callbacks.
 */
#include "fenetre_programme.h"
#include "coeur/acces_coeur.h"

#include "cadre/fenetre.h"
#include "coeur/evenements_appel.h"
#include "coeur/operations_coeur.h"
#include "coffre/magasin_fichier.h"
#include "interface/configuration.h"
#include "interface/table_ressources.h"
#include "lancement.h"
#include "moteur/client_controle.h"
#include "preparation/preparation.h"
#include "supervision/module_supervision.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <asio/ip/tcp.hpp>

namespace tarvenn::interface::essai {

using namespace std::chrono_literals;
using commun::Json;

FenetreProgramme::FenetreProgramme(OptionsFenetre options) : options_(std::move(options)) {
    donnees_ = options_.donnees.empty() ? dossier_.chemin() / "donnees" : options_.donnees;
    // create_directories leaves the mode to the umask and does not touch an existing folder, so
    // the owner-only mode is set separately.
    std::filesystem::create_directories(donnees_);
    ::chmod(donnees_.c_str(), 0700);
    if (options_.moteur_factice) factice_.emplace();
    etats_ = std::make_shared<cadre::EtatsApplication>();
    repartiteur_ = creer_repartiteur(etats_, runtime_);
    // The engine's events reach the core as the program's engine task hands them over.
    pompe_ = std::thread([this] {
        // Both waits are bounded, 20 ms before the link exists and 100 ms for an event after it,
        // so the thread sees fin_ soon and the destructor's join can return.
        while (!fin_) {
            if (!lie_) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            if (auto e = evenements_->recevoir_pour(100ms)) coeur::recevoir_evenement_appel(*coeur, *e);
        }
    });
}

// The pump thread is joined first because it uses coeur and evenements_, and because destroying a
// joinable std::thread ends the process. hote_ and coeur are tested since both stay null when
// construire was not run or failed early.
FenetreProgramme::~FenetreProgramme() {
    fin_ = true;
    pompe_.join();
    if (hote_) hote_->detacher();
    if (coeur) preparation::arreter_moteurs(*coeur);
    runtime_.arreter();
}

std::expected<void, std::string> FenetreProgramme::construire() {
    cadre::ConstructeurApplication constructeur;
    constructeur.etats(etats_)
        .preparation([this](cadre::Application& a) -> std::expected<void, std::string> {
            a.definir_dossier_donnees(donnees_ / "vue");
            // WebKit ignores this setting once something has been loaded in the context, so it
            // comes before the window is created.
            if (!options_.extensions_web.empty())
                webkit_web_context_set_web_extensions_directory(a.contexte_web(),
                                                                options_.extensions_web.c_str());
            if (auto f = a.creer_fenetre(fenetre_principale()); !f) return std::unexpected(f.error());
            // The start-up preparation, as the program and banc run it, with the host on this window.
            hote_ = std::make_shared<bureau::HoteGtk>(a, nullptr);
            preparation::EntreesPreparation entrees;
            entrees.dossier = donnees_;
            entrees.runtime = &runtime_;
            // The store is a file under donnees_, so two runs given the same options_.donnees
            // share its path.
            coffre = std::make_shared<CoffreTrousseau>(
                coffre::creer_magasin_fichier(donnees_ / "coffre-essai.json"), std::nullopt);
            entrees.coffre = coffre;
            entrees.hote = hote_;
            entrees.repartiteur = repartiteur_;
            entrees.essai = options_.configuration;
            auto prepare = preparation::preparer_coeur(etats_, std::move(entrees));
            if (!prepare) return std::unexpected(prepare.error());
            coeur = prepare->coeur;
            // Without a fake engine lie_ stays false and the pump thread merely sleeps.
            if (!factice_) return {};
            // The engine of this run is the fake one, linked to the core on loopback.
            asio::ip::tcp::socket flux(runtime_.contexte());
            // The error_code form keeps a refused connection from throwing and lets it leave as
            // the error text.
            std::error_code ec;
            flux.connect({asio::ip::make_address("127.0.0.1"), factice_->port()}, ec);
            if (ec) return std::unexpected("moteur factice injoignable : " + ec.message());
            auto liaison = moteur::lancer_client_controle(runtime_, std::move(flux));
            // The link is split: its command side goes to the core through this engine object, its
            // event side to the pump thread.
            tarvenn::coeur::etat_coeur(*coeur).verrouiller()->moteur =
                std::make_shared<moteur::MoteurBaresip>(std::move(liaison.commandes), std::nullopt,
                                                        runtime_.contexte().get_executor());
            // Must be filled before lie_ is set: once the pump sees the flag it dereferences both
            // evenements_ and coeur without a further test.
            evenements_.emplace(std::move(liaison.evenements));
            lie_ = true;
            return {};
        })
        .commandes(repartiteur_);
    auto contexte = creer_contexte_application(table_ressources());
    if (!contexte) return std::unexpected(std::string("contexte de l'application impossible"));
    // The test's identifier replaces the compiled-in one; executer also uses it to name the
    // failure picture.
    contexte->identifiant = options_.identifiant;
    auto application = constructeur.construire(std::move(*contexte));
    if (!application) return std::unexpected(application.error());
    application_ = std::move(*application);
    return {};
}

// Returns at once; lecture runs later, from the main loop. The script's result is turned into text
// and parsed, so an object has to be returned through JSON.stringify: a bare one becomes "[object
// Object]", which does not parse.
void lire_page(WebKitWebView* vue, const char* script, std::function<void(const Json&)> lecture) {
    webkit_web_view_evaluate_javascript(
        vue, script, -1, nullptr, nullptr, nullptr,
        [](GObject* vue, GAsyncResult* r, gpointer d) {
            // Takes back the heap copy made at the call, which had to outlive lire_page, and frees
            // it after the reading.
            std::unique_ptr<std::function<void(const Json&)>> lecture(
                static_cast<std::function<void(const Json&)>*>(d));
            // Stays discarded when the script fails, so lecture is called even then and lire can
            // clear en_vol.
            Json j = Json::value_t::discarded;
            if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vue), r, nullptr)) {
                gchar* texte = jsc_value_to_string(v);
                j = Json::parse(texte ? texte : "", nullptr, false);
                g_free(texte);
                g_object_unref(v);
            }
            (*lecture)(j);
        },
        new std::function<void(const Json&)>(std::move(lecture)));
}

void FenetreProgramme::evaluer(const char* script) {
    if (auto* m = application_->fenetre("main"))
        webkit_web_view_evaluate_javascript(m->vue(), script, -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
}

// ensuite, when given, runs on each path: at once if there is no window, otherwise after the
// snapshot, even a failed one. executer relies on this to leave the loop after a time-out.
void FenetreProgramme::capturer(std::filesystem::path chemin, std::function<void()> ensuite) {
    auto* m = application_->fenetre("main");
    if (!m) {
        if (ensuite) ensuite();
        return;
    }
    struct Capture {
        std::filesystem::path chemin;
        std::function<void()> ensuite;
    };
    webkit_web_view_get_snapshot(
        m->vue(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* vue, GAsyncResult* r, gpointer d) {
            std::unique_ptr<Capture> c(static_cast<Capture*>(d));
            if (cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(vue), r, nullptr)) {
                std::error_code ec;
                std::filesystem::create_directories(c->chemin.parent_path(), ec);
                cairo_surface_write_to_png(s, c->chemin.c_str());
                cairo_surface_destroy(s);
            }
            if (c->ensuite) c->ensuite();
        },
        new Capture{std::move(chemin), std::move(ensuite)});
}

namespace {

// State of one run, kept on executer's stack and shared by raw pointer with the timers and page
// readings.
struct Lecture {
    cadre::Application* app = nullptr;
    const char* script = nullptr;
    std::function<bool(const Json&)> lecture;
    std::string echec;
    bool fini = false;
    bool en_vol = false;  // a reading is still running: the next tick waits for it
    guint limite = 0;     // the time limit's source, while it is pending
    guint tic = 0;        // the reading tick's source, while it runs
    std::function<void(std::function<void()>)> capturer;
};

void lire(Lecture* l) {
    auto* m = l->app->fenetre("main");
    if (!m || l->en_vol) return;
    l->en_vol = true;
    lire_page(m->vue(), l->script, [l](const Json& j) {
        l->en_vol = false;
        // A result that is not an object is dropped and a later tick reads again. fini is tested
        // because the time limit may have passed during the reading, and a late success must not
        // count.
        if (!j.is_object() || l->fini) return;
        if (l->lecture(j)) {
            l->fini = true;
            l->app->quitter(0);
        }
    });
}

}  // namespace

// Blocks until the application quits, asking for code 0 when lecture returns true and 1 when the
// limit passes. Only the pointer to script is kept, so its text must stay valid for the whole run.
int FenetreProgramme::executer(const char* script, std::function<bool(const Json&)> lecture,
                               std::chrono::seconds limite, std::string echec) {
    Lecture l;
    l.app = application_.get();
    l.script = script;
    l.lecture = std::move(lecture);
    l.echec = std::move(echec);
    if (!options_.captures.empty())
        l.capturer = [this](std::function<void()> ensuite) {
            capturer(options_.captures / (options_.identifiant + "-echec.png"), std::move(ensuite));
        };
    l.limite = g_timeout_add_seconds(
        static_cast<guint>(limite.count()),
        [](gpointer d) -> gboolean {
            auto* l = static_cast<Lecture*>(d);
            ADD_FAILURE() << l->echec;
            // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared to keep the
            // cleanup after the loop from removing it again.
            l->limite = 0;
            // Set before the picture is taken: the loop still turns until the snapshot is done,
            // and no reading may succeed meanwhile.
            l->fini = true;
            // The screen the run stopped on is kept as a picture when the test asked for one.
            if (l->capturer)
                l->capturer([app = l->app] { app->quitter(1); });
            else
                l->app->quitter(1);
            return G_SOURCE_REMOVE;
        },
        &l);
    const int code =
        application_->executer({"essai"}, [&l](cadre::Application&, const cadre::EvenementExecution& e) {
            if (e.genre != cadre::EvenementExecution::Genre::pret) return;
            // Reading starts only once the application is ready. A reading begun at 200 ms and
            // finished at 700 ms makes the ticks at 400 and 600 do nothing; the next one starts at
            // 800.
            l.tic = g_timeout_add(
                200,
                [](gpointer d) -> gboolean {
                    auto* l = static_cast<Lecture*>(d);
                    if (l->fini) {
                        l->tic = 0;
                        return G_SOURCE_REMOVE;
                    }
                    lire(l);
                    return G_SOURCE_CONTINUE;
                },
                &l);
        });
    // The run is over: nothing may call back into this frame any more.
    if (l.limite) g_source_remove(l.limite);
    if (l.tic) g_source_remove(l.tic);
    return code;
}

// Gives the core a registered account without any engine exchange. Call it after construire, as
// coeur is dereferenced. The address equals the accountaor of evenement_appel_entrant.
void avec_compte_exterieur(FenetreProgramme& programme) {
    coeur::VuesCompteSip vues;
    vues.compte.configure = true;
    vues.inscription.etat = coeur::EtatInscription::inscrit;
    supervision::installer_vues_compte_sip(*programme.coeur, vues);
    coeur::noter_compte_sip(*programme.coeur, "sip:alice@127.0.0.1");
    coeur::publier_etat(*programme.coeur);
}

// Events built with the same id and another type describe later stages of one call, as
// AppelDecroche does with CALL_ESTABLISHED.
commun::Json evenement_appel_entrant(const std::string& id, const char* type) {
    return {{"event", true},
            {"type", type},
            {"class", "call"},
            {"accountaor", "sip:alice@127.0.0.1"},
            {"direction", "incoming"},
            {"peeruri", "sip:0611223344@127.0.0.1:5080"},
            {"peerdisplayname", "Cabinet Test"},
            {"id", id},
            {"param", "sip:0611223344@127.0.0.1:5080"}};
}

// suite is an xdotool command with its arguments, such as "key Return". It is sent after the first
// visible window of this process gets the focus; the caller is blocked meanwhile, and a non-zero
// result means failure.
int touches(const std::string& suite) {
    const std::string commande = "f=$(xdotool search --onlyvisible --pid " + std::to_string(::getpid()) +
                                 " | head -n 1) && xdotool windowfocus --sync \"$f\" && xdotool " + suite;
    return std::system(commande.c_str());
}

// Meant to be called again with each new focus text; one call advances by at most one step. The
// path is ring, press Return once the incoming call has the focus, wait for the engine to receive
// "accept", report the call established, then wait for the call's heading.
bool AppelDecroche::operator()(FenetreProgramme& programme, const std::string& focus, std::string& echec) {
    switch (etape) {
        case Etape::sonner:
            programme.factice().injecter_evenement(evenement_appel_entrant(id));
            etape = Etape::sonnerie;
            return false;
        case Etape::sonnerie:
            if (!focus.starts_with("div:Appel entrant")) return false;
            // A failed key press is reported only through echec; the step still advances, so the
            // key is not sent twice.
            if (touches("key Return") != 0) echec = "xdotool Return";
            etape = Etape::reponse;
            return false;
        case Etape::reponse:
            if (requetes_recues(programme.factice(), "accept") == 0) return false;
            programme.factice().injecter_evenement(evenement_appel_entrant(id, "CALL_ESTABLISHED"));
            etape = Etape::etabli;
            return false;
        case Etape::etabli:
            // The name in the heading is the peerdisplayname of the injected event.
            return focus == "h1:Appel de Cabinet Test";
    }
    return false;
}

// Counts exact matches over the requests the fake engine holds, each comparison adding 0 or 1.
int requetes_recues(const fakes::MoteurFactice& moteur, const std::string& commande) {
    int n = 0;
    for (const auto& r : moteur.requetes())
        n += r.commande == commande;
    return n;
}

}  // namespace tarvenn::interface::essai
