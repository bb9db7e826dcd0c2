// Our desktop web-view framework on GTK 3 and WebKitGTK: the application object (single instance), its
// registry of plugins and states, its windows, the command bridge and the run loop with its events.
#pragma once

#include "cadre/contexte.h"
#include "cadre/etats.h"
#include "cadre/hote_fenetres.h"
#include "cadre/porte_commandes.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GdkFrameClock GdkFrameClock;
typedef struct _GApplication GApplication;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tarvenn::cadre {

class Application;
class Fenetre;
class VeilleurSignaux;

// What the run loop reports to the program's run-event handler.
struct EvenementExecution {
    enum class Genre {
        pret,             // the loop runs and setup is done
        sortie_demandee,  // a signal or a quit request: the loop is about to end
        sortie,           // final event, sent once after the loop has ended
    };
    Genre genre;
    int code = 0;  // exit status, for sortie
};

// A second launch: its arguments (the program path first) and its working folder.
struct SecondeInstance {
    std::vector<std::string> arguments;
    std::string dossier;
};

// A plugin: a named service initialised when the application is built, in registration order.
struct Greffon {
    std::string nom;
    std::function<std::expected<void, std::string>(Application&)> initialiser;
};

using Preparation = std::function<std::expected<void, std::string>(Application&)>;
using GestionEvenements = std::function<void(Application&, const EvenementExecution&)>;
using GestionSecondeInstance = std::function<void(Application&, const SecondeInstance&)>;

class ConstructeurApplication {
  public:
    ConstructeurApplication& greffon(Greffon greffon);
    // The single-instance plugin: the running instance receives a second launch's arguments.
    ConstructeurApplication& instance_unique(GestionSecondeInstance rappel);
    template <class T>
    ConstructeurApplication& etat(std::shared_ptr<T> etat) {
        etapes_.push_back({"état", [etat](Application& a) -> std::expected<void, std::string> {
                               placer_etat(a, etat);
                               return {};
                           }});
        return *this;
    }
    ConstructeurApplication& preparation(Preparation preparation);
    // Setup's first step, run before `preparation`: the windows to be seen. When one is shown, the rest of
    // setup waits for its first frame, and the pages' commands wait for the end of setup.
    ConstructeurApplication& premieres_fenetres(Preparation fenetres);
    // Work that may wait long (a keyring unlock prompt), started off the main thread once the first step's
    // window has drawn its first frame (at once when none is shown): before, it would only compete with the
    // window's start. It is handed a function to call, from any thread, once done, and the rest of setup
    // waits for that too. The windows meanwhile keep answering their events and drawing.
    using Prealable = std::function<void(Application& application, std::function<void()> fin)>;
    ConstructeurApplication& prealable(Prealable prealable);
    ConstructeurApplication& commandes(std::shared_ptr<PorteCommandes> porte);
    // The state store, when it must be shared with what was built before the application (the dispatcher).
    ConstructeurApplication& etats(std::shared_ptr<EtatsApplication> etats);

    // Names of what was registered, in order (plugins by name, states as "état").
    std::vector<std::string> ordre() const;

    // Builds the application: opens the display and initialises the plugins in order.
    std::expected<std::unique_ptr<Application>, std::string> construire(ContexteApplication contexte);

  private:
    friend class Application;
    template <class T>
    static void placer_etat(Application& a, const std::shared_ptr<T>& etat);
    std::vector<Greffon> etapes_;  // plugins and states, initialised in this order
    GestionSecondeInstance seconde_instance_;
    Preparation premieres_fenetres_;
    Prealable prealable_;
    Preparation preparation_;
    std::shared_ptr<PorteCommandes> porte_;
    std::shared_ptr<EtatsApplication> etats_ = std::make_shared<EtatsApplication>();
};

class Application final : public HoteFenetres {
  public:
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the event loop on the calling (main) thread until the application quits; returns the exit status.
    // The process arguments are given whole (program path first).
    int executer(const std::vector<std::string>& arguments, GestionEvenements sur_evenement);

    const ContexteApplication& contexte() const { return contexte_; }
    EtatsApplication& etats() { return *constructeur_.etats_; }
    const std::vector<std::string>& arguments() const { return arguments_; }

    // Folder of the web views' own data (local storage); created 0700 at first use.
    void definir_dossier_donnees(std::filesystem::path dossier);
    const std::filesystem::path& dossier_donnees() const { return dossier_donnees_; }

    // Windows. Must be called on the main thread.
    std::expected<Fenetre*, std::string> creer_fenetre(
        const DescripteurFenetre& descripteur, std::optional<PageExterieure> exterieure = std::nullopt);
    Fenetre* fenetre(std::string_view label);
    // Whether any of the application's windows exists (shown or hidden).
    bool une_fenetre_ouverte() const;
    void fermer_fenetre(std::string_view label);
    std::expected<void, std::string> ouvrir_page_exterieure(const DescripteurFenetre& descripteur,
                                                            PageExterieure page) override;
    void detruire_fenetre(std::string_view label) override;

    // Emits an event to the pages of "main" and "mini"; callable from any thread.
    void emettre(const std::string& nom, const Json& donnees);
    // The same with the data already written as compact JSON text, for a state the pages keep whole, each
    // text replacing the one before: a text equal to the last one sent under the same name is not sent again
    // (a page that opens asks for the state itself).
    void emettre_texte(const std::string& nom, std::string texte);

    // Ends the loop with the given status; callable from any thread.
    void quitter(int code = 0);

    // Run on a thread of its own when SIGTERM or SIGINT asks the program to end, before the loop is told to
    // quit: it releases what may hold the main thread up (a wait for the keyring during setup, the dialog
    // that says why the program cannot start).
    void sur_fin_demandee(std::function<void()> action);

    // Hands a request to the command dispatcher; the reply comes back through `repondre`.
    void invoquer(RequeteCommande requete, Repondeur repondre);
    // The dispatcher's bound on a request of `commande` (PorteCommandes::taille_max_requete).
    std::optional<std::size_t> taille_max_requete(std::string_view commande) const;

    WebKitWebContext* contexte_web();

    // Why setup failed, when it did (the run then ends with status 1).
    const std::string& erreur_preparation() const { return erreur_preparation_; }

    // The command line of a launch: the first one starts the application, later ones (and remote ones)
    // go to the single-instance handler. Called by the run loop.
    void recevoir_ligne_de_commande(const std::vector<std::string>& arguments, const std::string& dossier,
                                    bool distante);

  private:
    friend class ConstructeurApplication;
    friend class Fenetre;
    // `identifiant_lancement`: this launch's startup notification identifier, or empty.
    Application(ContexteApplication contexte, ConstructeurApplication&& constructeur,
                const std::string& identifiant_lancement);
    void fenetre_detruite(Fenetre* fenetre);
    // Closes that window, as its close button would, from the main loop once the current event is over; a
    // window that has been replaced by then is left alone.
    void fermer_plus_tard(Fenetre* fenetre);
    // The first frame of a window of setup's first step has been drawn (or waited for long enough).
    void apres_premiere_image();
    // Starts the prerequisite work, once.
    void lancer_prealable();
    // The rest of setup, once both the first frame and the prerequisite work are done.
    void preparer_si_pret();
    // Forgets that wait, so that no callback outlives the application.
    void abandonner_attente_image();
    // Setup after its first step; then the commands held meanwhile go to the dispatcher, in their order.
    void finir_preparation();
    // Setup failed: the run ends with status 1, or 0 when `interrompue` (the program was asked to end while
    // setup waited) makes it an ordinary end.
    void echec_preparation(std::string erreur, bool interrompue);
    // An event went to the pages: the allocator's free memory is handed back once they stay quiet (main
    // thread).
    void activite_pages();
    // Arms the hand-back to run in `delai_ms` (main thread; none pending).
    void armer_restitution(unsigned delai_ms);

    ContexteApplication contexte_;
    ConstructeurApplication constructeur_;
    GDBusConnection* bus_ = nullptr;  // the session bus, held for the application's life
    GApplication* instance_ = nullptr;  // the single-instance registration on the session bus
    WebKitWebContext* contexte_web_ = nullptr;
    std::filesystem::path dossier_donnees_;
    std::map<std::string, std::unique_ptr<Fenetre>, std::less<>> fenetres_;
    std::uint64_t fenetres_creees_ = 0;  // numbers each window, so a late close finds the one it meant
    std::vector<std::string> arguments_;
    GestionEvenements sur_evenement_;
    bool demarree_ = false;
    bool tenue_ = false;
    bool quitte_ = false;
    bool preparee_ = false;
    bool image_attendue_ = false;
    bool prealable_lance_ = false;
    bool prealable_en_cours_ = false;
    bool preparation_lancee_ = false;
    // Points to the application while it lives (main thread only): the prerequisite's end reaches it through
    // the main loop, and finds nothing once it is gone.
    std::shared_ptr<Application*> jeton_ = std::make_shared<Application*>(this);
    // `travail` on the main thread (now when called there, else through the main loop; `plus_tard`: always
    // through the main loop), skipped when the application is gone by then.
    void sur_principal_si_vivante(std::function<void(Application&)> travail, bool plus_tard = false);
    // Posts `travail` to the main loop; it runs there only if the application behind `jeton` still lives.
    // Callable from any thread, even once the application is gone.
    static void envoyer_si_vivante(std::weak_ptr<Application*> jeton,
                                   std::function<void(Application&)> travail);
    GdkFrameClock* horloge_image_ = nullptr;  // while the rest of setup waits for a first frame
    unsigned long signal_image_ = 0;
    unsigned int secours_image_ = 0;
    unsigned int restitution_ = 0;  // the pending hand-back of free memory, after the pages' last event
    int64_t derniere_activite_us_ = 0;  // monotonic time of the pages' last event
    std::map<std::string, std::string, std::less<>> derniers_textes_;  // by event name (main thread only)
    std::vector<std::pair<RequeteCommande, Repondeur>> commandes_en_attente_;  // sent before the end of setup
    int code_sortie_ = 0;
    std::string erreur_preparation_;
    std::function<void()> sur_fin_demandee_;
    std::atomic<bool> fin_demandee_{false};
    std::unique_ptr<VeilleurSignaux> veilleur_;
};

template <class T>
void ConstructeurApplication::placer_etat(Application& a, const std::shared_ptr<T>& etat) {
    a.etats().placer(etat);
}

}  // namespace tarvenn::cadre
