// The application object on GApplication: single instance over D-Bus, plugins and states in order,
// the run loop with its signals and events, and the shared web context with the application scheme.
//
// Not on GtkApplication: at its start, before any window, it looks up the session manager and then the
// inhibit portal over the bus and waits for each answer, for session inhibition and session-end notices this
// program does not use. What it did that the program does use is done here: a launch's startup notification
// handed from a second launch to the first (so the window raised is allowed the focus), the windows'
// application identifier (cadre/fenetre.cpp), and the clipboard's contents stored with the session's
// clipboard keeper as the program ends.
#include "cadre/application.h"

#include "cadre/fenetre.h"
#include "cadre/principal.h"
#include "cadre/schema_application.h"
#include "commun/memoire.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <mutex>
#include <thread>

namespace tarvenn::cadre {
namespace {

// Messages of GLib, GTK and WebKit never reach standard error: the program's own journal is the only voice.
GLogWriterOutput ecrivain_muet(GLogLevelFlags, const GLogField*, gsize, gpointer) {
    return G_LOG_WRITER_HANDLED;
}

void faire_taire_glib() {
    static std::once_flag une_fois;
    std::call_once(une_fois, [] { g_log_set_writer_func(ecrivain_muet, nullptr, nullptr); });
}

// The session bus, or none when it cannot be reached. The connection is shared: kept by the application, it
// is the one the single-instance registration uses, rather than a second one opened and authenticated anew.
GDBusConnection* bus_session() {
    GError* erreur = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erreur);
    g_clear_error(&erreur);
    return bus;
}

// The application's GObject type: a GApplication that carries the launch's startup notification identifier
// (DESKTOP_STARTUP_ID, which opening the display takes out of the environment) from a second launch to the
// first one, which then presents its window under that launch's identifier and ends its startup notification.
struct TarvennApplication {
    GApplication parent;
    gchar* identifiant_lancement;  // this process's launch identifier, or null
};
struct TarvennApplicationClass {
    GApplicationClass parent;
};

G_DEFINE_TYPE(TarvennApplication, tarvenn_application, G_TYPE_APPLICATION)

constexpr const char* cle_lancement = "desktop-startup-id";

void tarvenn_application_init(TarvennApplication*) {}

void tarvenn_application_finalize(GObject* objet) {
    g_free(reinterpret_cast<TarvennApplication*>(objet)->identifiant_lancement);
    G_OBJECT_CLASS(tarvenn_application_parent_class)->finalize(objet);
}

void tarvenn_application_add_platform_data(GApplication* application, GVariantBuilder* donnees) {
    G_APPLICATION_CLASS(tarvenn_application_parent_class)->add_platform_data(application, donnees);
    if (const gchar* id = reinterpret_cast<TarvennApplication*>(application)->identifiant_lancement)
        g_variant_builder_add(donnees, "{sv}", cle_lancement, g_variant_new_string(id));
}

// Each launch's command line is handled under its own identifier (none: the one a previous launch set is
// forgotten), as the window it presents must be.
void tarvenn_application_before_emit(GApplication* application, GVariant* donnees) {
    G_APPLICATION_CLASS(tarvenn_application_parent_class)->before_emit(application, donnees);
    const gchar* id = nullptr;
    g_variant_lookup(donnees, cle_lancement, "&s", &id);
    GdkDisplay* affichage = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(affichage)) gdk_x11_display_set_startup_notification_id(affichage, id);
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(affichage)) gdk_wayland_display_set_startup_notification_id(affichage, id);
#endif
}

void tarvenn_application_after_emit(GApplication* application, GVariant* donnees) {
    const gchar* id = nullptr;
    if (g_variant_lookup(donnees, cle_lancement, "&s", &id))
        if (GdkDisplay* affichage = gdk_display_get_default())
            gdk_display_notify_startup_complete(affichage, id);
    G_APPLICATION_CLASS(tarvenn_application_parent_class)->after_emit(application, donnees);
}

// What the clipboard holds from the program's windows stays available once it has ended.
void tarvenn_application_shutdown(GApplication* application) {
    if (GdkDisplay* affichage = gdk_display_get_default())
        gtk_clipboard_store(gtk_clipboard_get_for_display(affichage, GDK_SELECTION_CLIPBOARD));
    G_APPLICATION_CLASS(tarvenn_application_parent_class)->shutdown(application);
}

void tarvenn_application_class_init(TarvennApplicationClass* classe) {
    G_OBJECT_CLASS(classe)->finalize = tarvenn_application_finalize;
    auto* application = G_APPLICATION_CLASS(classe);
    application->add_platform_data = tarvenn_application_add_platform_data;
    application->before_emit = tarvenn_application_before_emit;
    application->after_emit = tarvenn_application_after_emit;
    application->shutdown = tarvenn_application_shutdown;
}

int sur_ligne_commande(GApplication*, GApplicationCommandLine* ligne, gpointer donnees) {
    auto* application = static_cast<Application*>(donnees);
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(ligne, &argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    g_strfreev(argv);
    const gchar* dossier = g_application_command_line_get_cwd(ligne);
    application->recevoir_ligne_de_commande(arguments, dossier ? dossier : "",
                                            g_application_command_line_get_is_remote(ligne));
    return 0;
}

}  // namespace

// SIGTERM and SIGINT are watched on a loop of their own thread, so that they are seen even while the main
// thread is held up (setup waiting for the keyring's unlock prompt).
class VeilleurSignaux {
  public:
    explicit VeilleurSignaux(std::function<void()> sur_signal)
        : sur_signal_(std::move(sur_signal)),
          contexte_(g_main_context_new()),
          boucle_(g_main_loop_new(contexte_, FALSE)) {
        for (int numero : {SIGTERM, SIGINT}) {
            GSource* source = g_unix_signal_source_new(numero);
            g_source_set_callback(source, recu, this, nullptr);
            g_source_attach(source, contexte_);
            g_source_unref(source);
        }
        fil_ = std::thread([this] {
            g_main_context_push_thread_default(contexte_);
            g_main_loop_run(boucle_);
            g_main_context_pop_thread_default(contexte_);
        });
    }

    ~VeilleurSignaux() {
        // Told through the loop's own context, so a loop that has not started yet still ends.
        g_main_context_invoke(contexte_, arreter, boucle_);
        fil_.join();
        g_main_loop_unref(boucle_);
        g_main_context_unref(contexte_);
    }

    VeilleurSignaux(const VeilleurSignaux&) = delete;
    VeilleurSignaux& operator=(const VeilleurSignaux&) = delete;

  private:
    static gboolean recu(gpointer donnees) {
        static_cast<VeilleurSignaux*>(donnees)->sur_signal_();
        return G_SOURCE_CONTINUE;
    }
    static gboolean arreter(gpointer boucle) {
        g_main_loop_quit(static_cast<GMainLoop*>(boucle));
        return G_SOURCE_REMOVE;
    }

    std::function<void()> sur_signal_;
    GMainContext* contexte_;
    GMainLoop* boucle_;
    std::thread fil_;
};

ConstructeurApplication& ConstructeurApplication::greffon(Greffon greffon) {
    etapes_.push_back(std::move(greffon));
    return *this;
}

ConstructeurApplication& ConstructeurApplication::instance_unique(GestionSecondeInstance rappel) {
    seconde_instance_ = std::move(rappel);
    etapes_.push_back(
        {"single-instance", [](Application&) -> std::expected<void, std::string> { return {}; }});
    return *this;
}

ConstructeurApplication& ConstructeurApplication::preparation(Preparation preparation) {
    preparation_ = std::move(preparation);
    return *this;
}

ConstructeurApplication& ConstructeurApplication::premieres_fenetres(Preparation fenetres) {
    premieres_fenetres_ = std::move(fenetres);
    return *this;
}

ConstructeurApplication& ConstructeurApplication::prealable(Prealable prealable) {
    prealable_ = std::move(prealable);
    return *this;
}

ConstructeurApplication& ConstructeurApplication::commandes(std::shared_ptr<PorteCommandes> porte) {
    porte_ = std::move(porte);
    return *this;
}

ConstructeurApplication& ConstructeurApplication::etats(std::shared_ptr<EtatsApplication> etats) {
    if (etats) etats_ = std::move(etats);
    return *this;
}

std::vector<std::string> ConstructeurApplication::ordre() const {
    std::vector<std::string> noms;
    for (const auto& e : etapes_)
        noms.push_back(e.nom);
    return noms;
}

std::expected<std::unique_ptr<Application>, std::string> ConstructeurApplication::construire(
    ContexteApplication contexte) {
    faire_taire_glib();
    // Opening the display takes the launch's identifier out of the environment.
    const gchar* lancement = g_getenv("DESKTOP_STARTUP_ID");
    std::string identifiant_lancement = lancement && g_utf8_validate(lancement, -1, nullptr) ? lancement : "";
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected("impossible d'ouvrir l'affichage graphique");
    std::unique_ptr<Application> application(
        new Application(std::move(contexte), std::move(*this), identifiant_lancement));
    for (auto& etape : application->constructeur_.etapes_) {
        if (!etape.initialiser) continue;
        if (auto r = etape.initialiser(*application); !r)
            return std::unexpected("le greffon " + etape.nom + " refuse sa configuration : " + r.error());
    }
    return application;
}

Application::Application(ContexteApplication contexte, ConstructeurApplication&& constructeur,
                         const std::string& identifiant_lancement)
    : contexte_(std::move(contexte)), constructeur_(std::move(constructeur)) {
    retenir_thread_principal();
    auto drapeaux = G_APPLICATION_HANDLES_COMMAND_LINE;
    // Without a session bus there is no one to hand a second launch to: run alone rather than fail.
    bus_ = bus_session();
    if (!bus_) drapeaux = static_cast<GApplicationFlags>(drapeaux | G_APPLICATION_NON_UNIQUE);
    auto* instance = static_cast<TarvennApplication*>(
        g_object_new(tarvenn_application_get_type(), "application-id", contexte_.identifiant.c_str(), "flags",
                     drapeaux, nullptr));
    if (!identifiant_lancement.empty())
        instance->identifiant_lancement = g_strdup(identifiant_lancement.c_str());
    instance_ = G_APPLICATION(instance);
    g_signal_connect(instance_, "command-line", G_CALLBACK(sur_ligne_commande), this);
    const char* donnees = g_get_user_data_dir();
    dossier_donnees_ = std::filesystem::path(donnees ? donnees : ".") / contexte_.identifiant;
}

Application::~Application() {
    *jeton_ = nullptr;
    abandonner_attente_image();
    if (restitution_) g_source_remove(restitution_);
    fenetres_.clear();
    if (contexte_web_) g_object_unref(contexte_web_);
    if (instance_) g_object_unref(instance_);
    if (bus_) g_object_unref(bus_);
}

void Application::recevoir_ligne_de_commande(const std::vector<std::string>& arguments,
                                             const std::string& dossier, bool distante) {
    if (distante || demarree_) {
        if (constructeur_.seconde_instance_) constructeur_.seconde_instance_(*this, {arguments, dossier});
        return;
    }
    demarree_ = true;
    // A hidden application (started minimised, window closed to the tray) must keep running.
    g_application_hold(instance_);
    tenue_ = true;
    if (constructeur_.premieres_fenetres_) {
        // The first windows' failure (the data folder held by another process) is one, even when the end
        // was asked while its dialog was shown.
        if (auto r = constructeur_.premieres_fenetres_(*this); !r) return echec_preparation(r.error(), false);
    }
    // A window shown draws its first frame before the rest of setup holds the main thread. Its page may load
    // meanwhile: the scheme serves it, and its commands are held until setup is done.
    for (const auto& [label, fenetre] : fenetres_)
        if (!horloge_image_ && fenetre->visible())
            if (GdkFrameClock* horloge = gtk_widget_get_frame_clock(fenetre->widget()))
                horloge_image_ = GDK_FRAME_CLOCK(g_object_ref(horloge));
    if (!horloge_image_) {
        lancer_prealable();
        return preparer_si_pret();
    }
    image_attendue_ = true;
    signal_image_ = g_signal_connect_swapped(
        horloge_image_, "after-paint", G_CALLBACK(+[](Application* a) { a->apres_premiere_image(); }), this);
    // A frame that does not come (the window hidden at once, a window manager that does not map it) holds
    // setup back no longer than this; a slow first frame on a loaded machine comes well before.
    secours_image_ = g_timeout_add(
        2000,
        +[](gpointer donnees) -> gboolean {
            auto* a = static_cast<Application*>(donnees);
            a->secours_image_ = 0;  // this source ends by its return value
            a->apres_premiere_image();
            return G_SOURCE_REMOVE;
        },
        this);
}

void Application::abandonner_attente_image() {
    if (!horloge_image_) return;
    g_signal_handler_disconnect(horloge_image_, signal_image_);
    if (secours_image_) g_source_remove(secours_image_);
    g_object_unref(horloge_image_);
    horloge_image_ = nullptr;
    secours_image_ = 0;
}

void Application::apres_premiere_image() {
    abandonner_attente_image();
    image_attendue_ = false;
    lancer_prealable();
    preparer_si_pret();
}

void Application::lancer_prealable() {
    if (!constructeur_.prealable_ || prealable_lance_) return;
    prealable_lance_ = true;
    prealable_en_cours_ = true;
    constructeur_.prealable_(*this, [jeton = std::weak_ptr<Application*>(jeton_)] {
        envoyer_si_vivante(jeton, [](Application& a) {
            a.prealable_en_cours_ = false;
            a.preparer_si_pret();
        });
    });
}

void Application::preparer_si_pret() {
    if (image_attendue_ || prealable_en_cours_ || preparation_lancee_) return;
    preparation_lancee_ = true;
    finir_preparation();
}

void Application::finir_preparation() {
    if (quitte_) return;
    if (constructeur_.preparation_) {
        if (auto r = constructeur_.preparation_(*this); !r)
            return echec_preparation(r.error(), fin_demandee_);
    }
    preparee_ = true;
    for (auto& [requete, repondre] : std::exchange(commandes_en_attente_, {}))
        invoquer(std::move(requete), std::move(repondre));
    if (sur_evenement_) sur_evenement_(*this, {EvenementExecution::Genre::pret});
}

void Application::echec_preparation(std::string erreur, bool interrompue) {
    commandes_en_attente_.clear();
    // Asked to end while setting up (its keyring wait interrupted): an ordinary end, not a failure.
    if (interrompue) return quitter(0);
    code_sortie_ = 1;
    erreur_preparation_ = std::move(erreur);
    quitter(1);
}

int Application::executer(const std::vector<std::string>& arguments, GestionEvenements sur_evenement) {
    arguments_ = arguments;
    sur_evenement_ = std::move(sur_evenement);
    std::signal(SIGPIPE, SIG_IGN);
    veilleur_ = std::make_unique<VeilleurSignaux>([this] {
        fin_demandee_ = true;
        if (sur_fin_demandee_) sur_fin_demandee_();
        quitter(0);
    });
    std::vector<char*> argv;
    for (auto& a : arguments_)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int code = g_application_run(instance_, static_cast<int>(arguments_.size()), argv.data());
    veilleur_.reset();
    if (!demarree_) return code;  // a second launch: its arguments went to the running instance
    if (code == 0) code = code_sortie_;
    if (sur_evenement_) sur_evenement_(*this, {EvenementExecution::Genre::sortie, code});
    return code;
}

void Application::quitter(int code) {
    sur_principal_si_vivante([code](Application& a) {
        if (a.quitte_) return;
        a.quitte_ = true;
        if (a.code_sortie_ == 0) a.code_sortie_ = code;
        if (a.sur_evenement_) a.sur_evenement_(a, {EvenementExecution::Genre::sortie_demandee, a.code_sortie_});
        a.fenetres_.clear();
        if (a.tenue_) {
            a.tenue_ = false;
            g_application_release(a.instance_);
        }
        g_application_quit(a.instance_);
    });
}

void Application::sur_fin_demandee(std::function<void()> action) {
    sur_fin_demandee_ = std::move(action);
}

void Application::definir_dossier_donnees(std::filesystem::path dossier) {
    dossier_donnees_ = std::move(dossier);
}

WebKitWebContext* Application::contexte_web() {
    if (contexte_web_) return contexte_web_;
    const auto base = dossier_donnees_ / "web";
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    ::chmod(dossier_donnees_.c_str(), 0700);
    ::chmod(base.c_str(), 0700);
    const auto cache = base / "cache";
    WebKitWebsiteDataManager* donnees = webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    contexte_web_ = webkit_web_context_new_with_website_data_manager(donnees);
    g_object_unref(donnees);
    webkit_web_context_set_cache_model(contexte_web_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    enregistrer_schema_application(contexte_web_, contexte_.ressources);
    return contexte_web_;
}

std::expected<Fenetre*, std::string> Application::creer_fenetre(const DescripteurFenetre& descripteur,
                                                                std::optional<PageExterieure> exterieure) {
    if (auto it = fenetres_.find(descripteur.label); it != fenetres_.end()) {
        // A window destroyed a moment ago is only waiting to be forgotten: its label is free.
        if (it->second->widget()) return std::unexpected("la fenêtre " + descripteur.label + " existe déjà");
        fenetres_.erase(it);
    }
    auto fenetre = std::make_unique<Fenetre>(*this, descripteur, ++fenetres_creees_, std::move(exterieure));
    auto* brut = fenetre.get();
    fenetres_.emplace(descripteur.label, std::move(fenetre));
    return brut;
}

bool Application::une_fenetre_ouverte() const {
    for (const auto& [label, fenetre] : fenetres_)
        if (fenetre->widget()) return true;
    return false;
}

Fenetre* Application::fenetre(std::string_view label) {
    auto it = fenetres_.find(label);
    return it == fenetres_.end() ? nullptr : it->second.get();
}

void Application::fermer_fenetre(std::string_view label) {
    if (auto it = fenetres_.find(label); it != fenetres_.end()) fenetres_.erase(it);
}

std::expected<void, std::string> Application::ouvrir_page_exterieure(const DescripteurFenetre& descripteur,
                                                                     PageExterieure page) {
    auto fenetre = creer_fenetre(descripteur, std::move(page));
    if (!fenetre) return std::unexpected(fenetre.error());
    return {};
}

void Application::detruire_fenetre(std::string_view label) {
    auto it = fenetres_.find(label);
    if (it == fenetres_.end()) return;
    // Destroyed with its signals connected, so its destruction hook runs; then forgotten at once.
    if (GtkWidget* widget = it->second->widget()) gtk_widget_destroy(widget);
    if (auto j = fenetres_.find(label); j != fenetres_.end() && !j->second->widget()) fenetres_.erase(j);
}

void Application::fermer_plus_tard(Fenetre* fenetre) {
    sur_principal_si_vivante(
        [label = fenetre->label(), numero = fenetre->numero()](Application& a) {
            auto* cible = a.fenetre(label);
            if (cible && cible->numero() == numero && cible->widget())
                gtk_window_close(GTK_WINDOW(cible->widget()));
        },
        true);
}

void Application::fenetre_detruite(Fenetre* fenetre) {
    // The widget is gone already; forget its window object once the current signal has returned.
    sur_principal_si_vivante(
        [label = fenetre->label()](Application& a) {
            auto it = a.fenetres_.find(label);
            if (it != a.fenetres_.end() && it->second->widget() == nullptr) a.fenetres_.erase(it);
        },
        true);
}

void Application::sur_principal_si_vivante(std::function<void(Application&)> travail, bool plus_tard) {
    if (!plus_tard && sur_le_thread_principal()) {
        travail(*this);
        return;
    }
    envoyer_si_vivante(jeton_, std::move(travail));
}

void Application::envoyer_si_vivante(std::weak_ptr<Application*> jeton,
                                     std::function<void(Application&)> travail) {
    struct Envoi {
        std::weak_ptr<Application*> jeton;
        std::function<void(Application&)> travail;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
            auto* envoi = static_cast<Envoi*>(d);
            if (auto j = envoi->jeton.lock(); j && *j) envoi->travail(**j);
            return G_SOURCE_REMOVE;
        },
        new Envoi{std::move(jeton), std::move(travail)}, [](gpointer d) { delete static_cast<Envoi*>(d); });
}

void Application::emettre(const std::string& nom, const Json& donnees) {
    sur_principal_si_vivante([nom, donnees](Application& a) {
        for (const char* label : {"main", "mini"})
            if (auto* f = a.fenetre(label)) f->emettre(nom, donnees);
    });
}

void Application::emettre_texte(const std::string& nom, std::string texte) {
    sur_principal_si_vivante([nom, texte = std::move(texte)](Application& a) mutable {
        // Many changes of the program leave its state as it was (a reading that finds nothing new): the pages
        // would parse and draw the same text again, and the window's process would build its script value.
        std::string& dernier = a.derniers_textes_[nom];
        if (dernier == texte) return;
        for (const char* label : {"main", "mini"})
            if (auto* f = a.fenetre(label)) f->emettre_texte(nom, texte);
        dernier = std::move(texte);
        a.activite_pages();
    });
}

// Every event to the pages follows some work (a call's phases, a reading, a command's change); ten seconds
// after the last one the program is at rest, and what that work freed inside the allocator's heaps goes back
// to the system instead of staying with the process until the next burst of the same size. An event only
// notes its time: the one pending timer, when it fires early, waits again for what is left of the ten
// seconds. Nothing runs while the program stays at rest.
namespace {
constexpr unsigned delai_repos_ms = 10'000;
}

void Application::activite_pages() {
    derniere_activite_us_ = g_get_monotonic_time();
    if (!restitution_) armer_restitution(delai_repos_ms);
}

void Application::armer_restitution(unsigned delai_ms) {
    restitution_ = g_timeout_add(
        delai_ms,
        [](gpointer moi) -> gboolean {
            auto* a = static_cast<Application*>(moi);
            a->restitution_ = 0;
            const int64_t ecoule_ms = (g_get_monotonic_time() - a->derniere_activite_us_) / 1000;
            if (ecoule_ms < delai_repos_ms)
                a->armer_restitution(static_cast<unsigned>(delai_repos_ms - ecoule_ms));
            else
                commun::rendre_memoire_libre();
            return G_SOURCE_REMOVE;
        },
        this);
}

std::optional<std::size_t> Application::taille_max_requete(std::string_view commande) const {
    if (!constructeur_.porte_) return std::nullopt;
    return constructeur_.porte_->taille_max_requete(commande);
}

void Application::invoquer(RequeteCommande requete, Repondeur repondre) {
    if (!preparee_) {
        commandes_en_attente_.emplace_back(std::move(requete), std::move(repondre));
        return;
    }
    const std::string nom = requete.commande;
    // A page that asks for a whole state may receive an answer built before the last text it was sent reached
    // it: the next text under that name goes out even if it equals the last one.
    derniers_textes_.erase(nom);
    if (!constructeur_.porte_ || !constructeur_.porte_->traiter(std::move(requete), repondre))
        repondre(std::unexpected(texte_commande_inconnue(nom)));
}

}  // namespace tarvenn::cadre
