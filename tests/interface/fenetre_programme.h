// The program's start-up preparation in the real window, shared by the window tests: the dispatcher, the
// phone core and the desktop host on the window `main`, a vault in a file of a private data folder, and
// optionally the scripted fake engine linked to the core on loopback. The run reads the page every 200 ms
// with a script and hands each reading to the test until the test says it is done.
#pragma once

#include "bureau/hote_gtk.h"
#include "cadre/application.h"
#include "coeur/coeur.h"
#include "coffre/coffre_trousseau.h"
#include "commandes/repartiteur.h"
#include "execution/runtime.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/moteur/moteur_factice.h"
#include "moteur/client_controle.h"
#include "moteur/moteur_baresip.h"
#include "preparation/configuration_essai.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

typedef struct _WebKitWebView WebKitWebView;

namespace tarvenn::interface::essai {

// Evaluates `script`, which returns a JSON text, in `vue`; `lecture` receives what it read (a discarded value
// when the script failed or its text does not read).
void lire_page(WebKitWebView* vue, const char* script, std::function<void(const commun::Json&)> lecture);

struct OptionsFenetre {
    std::string identifiant;                        // the application id of the run (one per test)
    bool moteur_factice = false;                    // link the scripted fake engine to the core
    preparation::ConfigurationEssai configuration;  // service addresses of the loopback fakes
    std::filesystem::path captures;  // where the picture of a run that ran out of time goes (none: empty)
    std::filesystem::path extensions_web;  // a folder of web-process extensions to load (none: empty)
    std::filesystem::path donnees;         // the data folder, kept between runs (none: a private one)
};

class FenetreProgramme {
  public:
    explicit FenetreProgramme(OptionsFenetre options);
    ~FenetreProgramme();
    FenetreProgramme(const FenetreProgramme&) = delete;
    FenetreProgramme& operator=(const FenetreProgramme&) = delete;

    // Builds the application; the preparation runs when the run starts.
    std::expected<void, std::string> construire();

    // Runs the application. Every 200 ms `script` is evaluated in `main` and `lecture` receives the JSON
    // object it returns; the run ends with 0 once `lecture` answers true, with 1 (and `echec` reported)
    // after `limite`. Returns the run's exit code.
    int executer(const char* script, std::function<bool(const commun::Json&)> lecture,
                 std::chrono::seconds limite, std::string echec);

    // Evaluates `script` in `main` without waiting for its result.
    void evaluer(const char* script);

    // Writes the picture of `main` as it is now to `chemin` (PNG), then runs `ensuite`; the loop must run.
    void capturer(std::filesystem::path chemin, std::function<void()> ensuite = {});

    cadre::Application& app() { return *application_; }
    const std::filesystem::path& donnees() const { return donnees_; }
    fakes::MoteurFactice& factice() { return *factice_; }
    execution::Runtime& runtime() { return runtime_; }

    coeur::CoeurPartage coeur;
    std::shared_ptr<CoffreTrousseau> coffre;

  private:
    OptionsFenetre options_;
    fakes::DossierTemporaire dossier_;
    std::filesystem::path donnees_;
    execution::Runtime runtime_;
    std::optional<fakes::MoteurFactice> factice_;
    std::shared_ptr<cadre::EtatsApplication> etats_;
    std::shared_ptr<commandes::Repartiteur> repartiteur_;
    std::shared_ptr<bureau::HoteGtk> hote_;
    std::optional<moteur::RecepteurEvenements> evenements_;
    std::atomic<bool> lie_{false};
    std::atomic<bool> fin_{false};
    std::thread pompe_;
    std::unique_ptr<cadre::Application> application_;
};

// An outside account set up and registered, as the core holds it once registered, shown to the page: the
// phone, not the welcome.
void avec_compte_exterieur(FenetreProgramme& programme);

// The fake engine's word of a call from "Cabinet Test" (0611223344) ringing on that account, under `id`;
// `type` "CALL_ESTABLISHED" says it is answered.
commun::Json evenement_appel_entrant(const std::string& id, const char* type = "CALL_INCOMING");

// How many requests `commande` the fake engine received.
int requetes_recues(const fakes::MoteurFactice& moteur, const std::string& commande);

// Sends `suite` (an xdotool command: "key Return", "type --delay 40 0612") to this process's window through the
// X server; 0 when xdotool sent it.
int touches(const std::string& suite);

// Steps a window test through a call from "Cabinet Test" that the fake engine rings under `id` (on the outside
// account set up), answered with Enter once its card has the keyboard, then established: true once the call's
// screen has the keyboard on its title. `focus` is what has the keyboard, as "tag:name"; `echec` says what
// could not be sent.
struct AppelDecroche {
    std::string id;
    enum class Etape { sonner, sonnerie, reponse, etabli } etape = Etape::sonner;
    bool operator()(FenetreProgramme& programme, const std::string& focus, std::string& echec);
};

}  // namespace tarvenn::interface::essai
