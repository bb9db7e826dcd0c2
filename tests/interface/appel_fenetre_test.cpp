// Calls in the real window: the program's start-up preparation (dispatcher, phone core, desktop host on the
// window) with the scripted fake engine linked to the core. The engine announces a call, the embedded page
// shows the incoming-call overlay, and answering it from the page sends `accept` to the engine. A number
// typed on the keyboard into the dial pad, key after key as a person types, on a machine kept busy, reaches
// the engine whole when Enter follows the last digit at once. A call the system cannot place is told in French
// first.
#include "fakes/dossier_temporaire.h"
#include "fenetre_programme.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tarvenn::interface {
namespace {

using namespace std::chrono_literals;
using commun::Json;
using essai::FenetreProgramme;

// What the page shows, read every 200 ms: the overlay's text, the red passing message, and whether the shell
// or the lock page is up.
constexpr const char* script_page = R"JS(
(() => {
  const t = (sel) => document.querySelector(sel)?.textContent ?? null;
  const surcouche = document.querySelector('[role="dialog"][aria-label="Appel entrant"]');
  return JSON.stringify({
    monte: !!document.querySelector('.coquille, .page-verrou'),
    surcouche: surcouche ? surcouche.textContent : null,
    message: t('.message-passant.rouge p'),
  });
})()
)JS";

// Clicks the overlay's answer button; true when it was there.
constexpr const char* script_decrocher = R"JS(
(() => {
  const surcouche = document.querySelector('[role="dialog"][aria-label="Appel entrant"]');
  const b = surcouche && [...surcouche.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Décrocher');
  if (!b) return 'absent';
  b.click();
  return 'clique';
})()
)JS";

std::optional<std::string> accept_recu(const fakes::MoteurFactice& f) {
    for (const auto& r : f.requetes())
        if (r.commande == "accept") return r.params;
    return std::nullopt;
}

TEST(AppelFenetre, AppelEntrantDuMoteurRepondu) {
    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.appel";
    options.moteur_factice = true;
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());

    enum class Etape { montage, sonnerie, reponse } etape = Etape::montage;
    std::string surcouche;              // the overlay's text once shown
    std::string message;                // the passing message after answering, if any
    std::optional<std::string> accept;  // the params of the engine's `accept`, once received
    const int code = programme.executer(
        script_page,
        [&](const Json& j) {
            switch (etape) {
                case Etape::montage:
                    if (j["monte"] == true) {
                        programme.factice().injecter_evenement(
                            essai::evenement_appel_entrant("1-4465@127.0.0.1"));
                        etape = Etape::sonnerie;
                    }
                    return false;
                case Etape::sonnerie:
                    if (j["surcouche"].is_string() &&
                        j["surcouche"].get<std::string>().find("Cabinet Test") != std::string::npos) {
                        surcouche = j["surcouche"].get<std::string>();
                        programme.evaluer(script_decrocher);
                        etape = Etape::reponse;
                    }
                    return false;
                case Etape::reponse:
                    if (j["message"].is_string()) message = j["message"].get<std::string>();
                    accept = accept_recu(programme.factice());
                    return accept || !message.empty();
            }
            return false;
        },
        std::chrono::seconds(60), "the call did not reach the engine in time");
    EXPECT_EQ(code, 0);

    EXPECT_NE(surcouche.find("Appel entrant"), std::string::npos) << surcouche;
    EXPECT_NE(surcouche.find("Cabinet Test"), std::string::npos) << surcouche;
    // The engine is asked to accept the very call it announced.
    EXPECT_EQ(accept, std::optional<std::string>("1-4465@127.0.0.1")) << "page message: " << message;
}

// What the calls tab shows: whether the desktop dial pad is up, what its field holds, the passing message.
constexpr const char* script_pave = R"JS(
(() => {
  const pave = document.querySelector('.colonne-centre form.clavier');
  return JSON.stringify({
    monte: !!document.querySelector('.coquille.bureau'),
    pave: !!pave,
    champ: pave?.querySelector('input[name="numero"]')?.value ?? null,
    message: document.querySelector('.message-passant p')?.textContent ?? null,
  });
})()
)JS";

// Selects the calls tab and leaves no field with the keyboard, so that keys go to the pad.
constexpr const char* script_onglet_appels = R"JS(
(() => {
  const nav = document.querySelector('nav[aria-label="Onglets"]');
  [...(nav?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim().startsWith('Appels'))?.click();
  document.activeElement?.blur?.();
})()
)JS";

// The page's own thread kept busy too: 45 ms of work every 50 ms, so that keys wait and arrive in bursts.
constexpr const char* script_page_occupee = R"JS(
(() => {
  if (window.__essaiOccupee) return;
  window.__essaiOccupee = setInterval(() => {
    const fin = performance.now() + 45;
    while (performance.now() < fin) {}
  }, 50);
})()
)JS";

// A few processes that keep the processors busy while they live.
class Charge {
  public:
    explicit Charge(int n) {
        for (int i = 0; i < n; ++i) {
            char sh[] = "/bin/sh", c[] = "-c", boucle[] = "while :; do :; done";
            char* argv[] = {sh, c, boucle, nullptr};
            pid_t pid = 0;
            if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
        }
    }
    ~Charge() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;

  private:
    std::vector<pid_t> pids_;
};

// Brings the window to the calls tab's pad on an outside account set up and in use (the core places calls on
// the engine; a computer with no line shows the welcome over the pad): true once the pad shows.
struct VersLePave {
    bool compte = false;
    bool operator()(FenetreProgramme& programme, const Json& j) {
        if (j["monte"] != true) return false;
        if (!std::exchange(compte, true)) avec_compte_exterieur(programme);
        if (j["pave"] == true) return true;
        programme.evaluer(script_onglet_appels);
        return false;
    }
};

// Types `numero` into the program's window through the X server, `delai_ms` between keys, then Enter: 0 when
// xdotool sent them.
int taper_numero(const std::string& numero, int delai_ms) {
    const std::string commande = "f=$(xdotool search --onlyvisible --pid " + std::to_string(::getpid()) +
                                 " | head -n 1) && xdotool windowfocus --sync \"$f\" && xdotool type --delay " +
                                 std::to_string(delai_ms) + " " + numero + " && xdotool key Return";
    return std::system(commande.c_str());
}

std::optional<std::string> numerotation_recue(const fakes::MoteurFactice& f) {
    for (const auto& r : f.requetes())
        if (r.commande == "dial") return r.params;
    return std::nullopt;
}

TEST(AppelFenetre, NumeroTapeAuClavierSousChargeArriveEntier) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool absent";
    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.composer";
    options.moteur_factice = true;
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());

    const std::string numero = "0298123456";
    enum class Etape { pave, frappe, numerotation } etape = Etape::pave;
    VersLePave vers_le_pave;
    std::optional<Charge> charge;
    std::thread frappe;
    std::atomic<int> frappe_code{-1};
    std::string champ, message;
    std::optional<std::string> dial;
    const int code = programme.executer(
        script_pave,
        [&](const Json& j) {
            if (j["message"].is_string()) message = j["message"].get<std::string>();
            if (j["champ"].is_string()) champ = j["champ"].get<std::string>();
            switch (etape) {
                case Etape::pave:
                    if (!vers_le_pave(programme, j)) return false;
                    charge.emplace(4);
                    programme.evaluer(script_page_occupee);
                    // The keys come from the X server, 60 ms apart, Enter right after the last digit.
                    frappe = std::thread([&frappe_code, numero] { frappe_code = taper_numero(numero, 60); });
                    etape = Etape::frappe;
                    return false;
                case Etape::frappe:
                case Etape::numerotation:
                    dial = numerotation_recue(programme.factice());
                    return dial.has_value() || frappe_code > 0;
            }
            return false;
        },
        std::chrono::seconds(90), "the typed number did not reach the engine in time");
    if (frappe.joinable()) frappe.join();
    charge.reset();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(frappe_code, 0) << "xdotool could not type into the window";
    ASSERT_TRUE(dial.has_value()) << "field: " << champ << " · message: " << message;
    // Every digit typed is in the number dialled, the last one included.
    EXPECT_NE(dial->find(numero), std::string::npos) << *dial;
}

// A call the system cannot place (no local address to send from, as on a computer whose network went away):
// the window says why in French, the system's own words after it, and the number stays in the pad.
TEST(AppelFenetre, AppelImpossibleDitPourquoiEnFrancais) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool absent";
    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.appelimpossible";
    options.moteur_factice = true;
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());
    programme.factice().scripter("dial", std::nullopt, {false, "Cannot assign requested address"});

    enum class Etape { pave, numerotation } etape = Etape::pave;
    VersLePave vers_le_pave;
    std::string message, echec;
    const int code = programme.executer(
        script_pave,
        [&](const Json& j) {
            if (j["message"].is_string()) message = j["message"].get<std::string>();
            switch (etape) {
                case Etape::pave:
                    if (!vers_le_pave(programme, j)) return false;
                    if (taper_numero("0298123456", 40) != 0) echec = "xdotool";
                    etape = Etape::numerotation;
                    return !echec.empty();
                case Etape::numerotation:
                    return message.starts_with("Appel impossible");
            }
            return false;
        },
        std::chrono::seconds(60), "no word of the failed call in time");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(echec.empty()) << echec;
    EXPECT_TRUE(numerotation_recue(programme.factice()).has_value());
    EXPECT_EQ(message, "Appel impossible : adresse locale indisponible (Cannot assign requested address)");
}

// What a user with only an outside SIP account sees: whether any welcome screen is up, the tabs, the overlay
// and whether the keyboard is on it.
constexpr const char* script_exterieur = R"JS(
(() => {
  const surcouche = document.querySelector('[role="dialog"][aria-label="Appel entrant"]');
  const titres = [...document.querySelectorAll('h1, h2, [role="dialog"]')].map((e) => e.getAttribute('aria-label') ?? e.textContent);
  return JSON.stringify({
    monte: !!document.querySelector('.coquille, .page-verrou'),
    accueil: !!document.querySelector('.porte.accueil') || titres.some((t) => /Créer un compte|Se connecter|Rejoindre un cabinet/.test(t ?? '')),
    onglets: [...document.querySelectorAll('.rail .onglet')].map((b) => b.textContent.trim()),
    actif: document.querySelector('.rail .onglet.actif')?.textContent.trim() ?? null,
    surcouche: surcouche ? surcouche.textContent : null,
    surLaCarte: !!(surcouche && (surcouche === document.activeElement || surcouche.contains(document.activeElement))),
    compte: window.__essaiCompte ?? null,
  });
})()
)JS";

// Saves the outside account as the settings' form does.
constexpr const char* script_compte_exterieur = R"JS(
window.__tarvennNatif.invoke('enregistrer_compte_sip', { compte: { utilisateur: 'alice', motDePasse: 'alicepw',
  domaine: '127.0.0.1', proxy: '', identifiantAuth: '', nomAffiche: '', transport: 'udp' } })
  .then(() => { window.__essaiCompte = 'ok'; }, (e) => { window.__essaiCompte = String(e); });
)JS";

// Selects the rail's tab whose label starts with `window.__essaiOnglet`.
constexpr const char* script_choisir_onglet = R"JS(
[...document.querySelectorAll('.rail .onglet')].find((b) => b.textContent.trim().startsWith(window.__essaiOnglet))?.click();
)JS";

// A user whose only line is an outside SIP account has a phone, never the welcome: every tab opens without
// it; a ringing call reached with F6 and answered with Enter is answered once and opens nothing else; the
// account saved as the settings save it, a restart on the same data never shows the welcome.
TEST(AppelFenetre, CompteExterieurSeulSansAccueil) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool absent";
    fakes::DossierTemporaire dossier;
    const auto donnees = dossier.chemin() / "donnees";
    std::filesystem::create_directories(donnees);
    auto touches = [](const std::string& suite) {
        const std::string commande = "f=$(xdotool search --onlyvisible --pid " + std::to_string(::getpid()) +
                                     " | head -n 1) && xdotool windowfocus --sync \"$f\" && xdotool key " +
                                     suite;
        return std::system(commande.c_str());
    };
    // The program on the test's data folder, with the scripted engine.
    auto options_sur_donnees = [&](const char* identifiant) {
        essai::OptionsFenetre options;
        options.identifiant = identifiant;
        options.moteur_factice = true;
        options.donnees = donnees;
        return options;
    };
    {
        FenetreProgramme programme(options_sur_donnees("re.tarvenn.phone.essai.exterieur"));
        ASSERT_TRUE(programme.construire());
        enum class Etape { montage, onglets, sonnerie, carte, reponse, repos, compte } etape = Etape::montage;
        std::vector<std::string> onglets, vus_avec_accueil;
        std::size_t suivant = 0;
        int lectures_au_repos = 0;
        std::string echec, compte;
        const int code = programme.executer(
            script_exterieur,
            [&](const Json& j) {
                const bool accueil = j["accueil"] == true;
                switch (etape) {
                    case Etape::montage:
                        if (j["monte"] != true) return false;
                        // The outside account set up and registered, as the core holds it once registered.
                        avec_compte_exterieur(programme);
                        etape = Etape::onglets;
                        return false;
                    case Etape::onglets:
                        if (accueil)
                            vus_avec_accueil.push_back(j["actif"].is_string() ? j["actif"].get<std::string>()
                                                                              : "?");
                        if (onglets.empty()) {
                            if (!j["onglets"].is_array() || j["onglets"].empty()) return false;
                            onglets = j["onglets"].get<std::vector<std::string>>();
                        }
                        if (suivant > 0 && (!j["actif"].is_string() ||
                                            !j["actif"].get<std::string>().starts_with(onglets[suivant - 1])))
                            return false;
                        if (suivant < onglets.size()) {
                            const std::string choix =
                                "window.__essaiOnglet = " + Json(onglets[suivant++]).dump() + ";";
                            programme.evaluer(choix.c_str());
                            programme.evaluer(script_choisir_onglet);
                            return false;
                        }
                        programme.evaluer("window.__essaiOnglet = 'Appels';");
                        programme.evaluer(script_choisir_onglet);
                        programme.factice().injecter_evenement(
                            essai::evenement_appel_entrant("1-4465@127.0.0.1"));
                        etape = Etape::sonnerie;
                        return false;
                    case Etape::sonnerie:
                        if (!j["surcouche"].is_string()) return false;
                        if (touches("F6") != 0) echec = "xdotool F6";
                        etape = Etape::carte;
                        return false;
                    case Etape::carte:
                        if (j["surLaCarte"] != true) return false;
                        if (touches("Return") != 0) echec = "xdotool Return";
                        etape = Etape::reponse;
                        return false;
                    case Etape::reponse:
                        if (accueil) vus_avec_accueil.push_back("réponse");
                        if (essai::requetes_recues(programme.factice(), "accept") == 0) return false;
                        etape = Etape::repos;
                        return false;
                    case Etape::repos:
                        // A second of readings after the answer: nothing else opened. Then the account is
                        // saved as the settings' form saves it, for the restart.
                        if (accueil) vus_avec_accueil.push_back("après la réponse");
                        if (++lectures_au_repos < 5) return false;
                        programme.evaluer(script_compte_exterieur);
                        etape = Etape::compte;
                        return false;
                    case Etape::compte:
                        if (!j["compte"].is_string()) return false;
                        compte = j["compte"].get<std::string>();
                        return true;
                }
                return false;
            },
            std::chrono::seconds(90), "the outside-account run did not finish in time");
        EXPECT_EQ(code, 0) << "étape " << static_cast<int>(etape);
        EXPECT_TRUE(echec.empty()) << echec;
        EXPECT_GE(onglets.size(), 3u);
        EXPECT_TRUE(vus_avec_accueil.empty()) << "accueil vu : " << vus_avec_accueil.front();
        EXPECT_EQ(essai::requetes_recues(programme.factice(), "accept"), 1);
        EXPECT_EQ(compte, "ok");
    }
    // The restart: the saved account brings the phone back, and not one reading shows the welcome.
    FenetreProgramme programme(options_sur_donnees("re.tarvenn.phone.essai.exterieur2"));
    ASSERT_TRUE(programme.construire());
    int lectures = 0, avec_accueil = 0;
    const int code = programme.executer(
        script_exterieur,
        [&](const Json& j) {
            if (j["monte"] != true) return false;
            avec_accueil += j["accueil"] == true;
            return ++lectures >= 15;
        },
        std::chrono::seconds(60), "the restart did not mount in time");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(avec_accueil, 0) << "l'accueil revient après le redémarrage";
}

}  // namespace
}  // namespace tarvenn::interface
