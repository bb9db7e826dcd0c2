// The whole program in its real window with real peers on 127.0.0.1: the program's start-up preparation
// starts Debian's engine behind the gateway (TARVENN_BARESIP) once the switch account is saved, and it
// registers on kamailio. One run, several steps, each read from the page: the first snapshot arrives before
// 4.5 s; a station neither paired nor signed in says so in the title bar; with the account service out of
// reach, the new user goes from the welcome's first step to "Rejoindre un cabinet" and types the firm's pairing
// code, which pairs the station on the loopback phone API, which hands it the switch account; the account
// registers; the settings open and show the version; `main` has its size after mount;
// a sipp caller rings, is answered from the overlay and hung up from the call screen; a station message the
// phone API delivers while the discussions list is open shows in the list with its unread count. Then the
// personal space on the fake end-to-end service: another device (banc, another account) writes to this
// account and the text shows in the list and in the thread; a text typed in that thread reaches the other
// device; in the personal space, the window starts a conversation with the other account ("Nouveau
// message") and makes a group with it, writes in both, and the service sees those texts only encrypted.
// Last, the program closes while the switch holds its next read. Pictures of the screens reached are
// written under the build folder when a step fails. Skipped where the engine or the SIP peers are absent.
#include "cadre/fenetre.h"
#include "fakes/banc_pilote.h"
#include "fakes/e2e/service_e2e_factice.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "fenetre_programme.h"
#include "interface/configuration.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"
#include "standard/api_factice.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace tarvenn::interface {
namespace {

using namespace std::chrono_literals;
using commun::Json;
using essai::FenetreProgramme;
namespace sip = tarvenn::fakes::sip;

// One reading of the page every 200 ms: the time since the page started when the shell is first seen, the
// settings' version line, the overlay, the call screen, and the last snapshot the bridge answered (asked
// again at each reading, kept in the page).
constexpr const char* script_page = R"JS(
(() => {
  const canal = window.__tarvennNatif;
  if (canal && !window.__essaiLecture) {
    window.__essaiLecture = true;
    canal.invoke('etat', {}).then((e) => { window.__essaiEtat = e; }, () => {}).finally(() => { window.__essaiLecture = false; });
  }
  const monte = !!document.querySelector('.coquille');
  if (monte && window.__essaiMonte === undefined) window.__essaiMonte = performance.now();
  const e = window.__essaiEtat ?? null;
  const t = (sel) => document.querySelector(sel)?.textContent ?? null;
  const surcouche = document.querySelector('[role="dialog"][aria-label="Appel entrant"]');
  return JSON.stringify({
    monteA: window.__essaiMonte ?? null,
    version: t('.version-reglages') ?? [...document.querySelectorAll('p')].find((p) => p.textContent.startsWith('Tarvenn Phone '))?.textContent ?? null,
    poste: !![...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith('Poste et standard')),
    surcouche: surcouche ? surcouche.textContent : null,
    ecranAppel: t('.ecran-appel .etat-appel'),
    message: t('.message-passant.rouge p'),
    badge: t('.rail .onglet .badge'),
    fils: [...document.querySelectorAll('.lignes-fils .ligne-fil')].map((l) => l.textContent),
    vide: t('.discussions .vide-liste'),
    personnel: !!document.querySelector('.liste-personnelle h3'),
    ligne: t('.barre-titre .utilisateur'),
    accueil: document.querySelector('.porte.accueil')?.textContent ?? null,
    rejoindre: document.querySelector('.ecran-acces') && document.querySelector('.ecran-acces input') ? t('.ecran-acces') : null,
    reception: t('.section-reception'),
    filPersonnel: document.querySelector('.composeur textarea') ? t('.fil-messages') : null,
    chiffre: document.querySelector('.fil-personnel .composeur textarea') ? t('.fil-personnel .fil-messages') : null,
    espacePersonnel: [...document.querySelectorAll('button')].some((b) => b.textContent === 'Revenir au cabinet'),
    robot: window.__essaiRobot ?? null,
    dialogue: document.querySelector('[role="dialog"]')?.textContent ?? null,
    ecranGroupe: document.querySelector('.ecran-groupe')?.textContent ?? null,
    standard: e?.standard?.etat ?? null,
    appels: (e?.appels ?? []).map((a) => ({ id: a.id, phase: a.phase, sens: a.sens })),
  });
})()
)JS";

// The bearer tokens of the two accounts on the end-to-end service.
constexpr const char* jeton_fenetre = "jeton-fenetre-0123456789";
constexpr const char* jeton_banc = "jeton-banc-0123456789";

constexpr const char* script_parametres =
    "window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true, bubbles: true }))";

// Opens "Poste et standard" from the settings index, where the version shows.
constexpr const char* script_poste =
    "[...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith('Poste et "
    "standard'))?.click()";

// Clicks the first button whose text is the given one (the welcome's steps); `texte` travels as JSON.
std::string script_cliquer(const std::string& texte) {
    return "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === " +
           Json(texte).dump() + ")?.click()";
}

// Types the pairing code into "Rejoindre mon cabinet" as the user would, then sends the form.
constexpr const char* script_code_rejoindre = R"JS(
(() => {
  const champ = document.querySelector('.ecran-acces input');
  champ.value = 'qor-a73b-k9qx';
  champ.dispatchEvent(new Event('input', { bubbles: true }));
  setTimeout(() => champ.form.requestSubmit(), 0);
})()
)JS";

constexpr const char* script_decrocher = R"JS(
(() => {
  const surcouche = document.querySelector('[role="dialog"][aria-label="Appel entrant"]');
  [...(surcouche?.querySelectorAll('button') ?? [])].find((x) => x.textContent.trim() === 'Décrocher')?.click();
})()
)JS";

constexpr const char* script_discussions =
    "[...document.querySelectorAll('.rail .onglet')].find((b) => "
    "b.textContent.trim().startsWith('Discussions'))"
    "?.click()";

// Opens the first personal conversation of the discussions list.
constexpr const char* script_conversation =
    "document.querySelector('.liste-personnelle .ligne-fil')?.click()";

// Types a text in the open thread's composer and sends it.
std::string script_ecrire(const std::string& texte) {
    return R"JS(
(() => {
  const zone = document.querySelector('.composeur textarea');
  zone.value = )JS" +
           Json(texte).dump() + R"JS(;
  zone.dispatchEvent(new Event('input', { bubbles: true }));
  setTimeout(() => zone.form.requestSubmit(), 0);
})()
)JS";
}

// The personal space (the second space, Ctrl+2).
constexpr const char* script_espace_personnel =
    "window.dispatchEvent(new KeyboardEvent('keydown', { key: '2', ctrlKey: true, bubbles: true }))";

// What the steps below share: a click on the first button whose text passes `f`, and a typed value.
#define ESSAI_OUTILS_JS                                                                                        \
    "const clic = (root, f) => { const b = [...(root?.querySelectorAll('button') ?? [])].find(f); b?.click(); " \
    "return !!b; };"                                                                                           \
    "const saisir = (champ, v) => { if (!champ || champ.value === v) return false; champ.value = v; "          \
    "champ.dispatchEvent(new Event('input', { bubbles: true })); return true; };"

// "Nouveau message": the other account found on the service by its identifier, its encrypted thread opened.
constexpr const char* script_nouveau_message = "(() => {" ESSAI_OUTILS_JS R"JS(
  if (window.__essaiRobot === 'direct') return;
  const d = document.querySelector('[role="dialog"][aria-label="Nouveau message"]');
  if (!d) return void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true, bubbles: true }));
  // The results are the options of the search field.
  const choix = [...d.querySelectorAll('[role="option"]')].find((o) => o.textContent.includes('@banc'));
  if (choix) {
    choix.click();
    window.__essaiRobot = 'direct';
  } else saisir(d.querySelector('input[type="search"]'), 'banc');
})()
)JS";

// A group of the personal space with the other account: made from the communities tab, opened, "Écrire".
constexpr const char* script_groupe = "(() => {" ESSAI_OUTILS_JS R"JS(
  const ecran = document.querySelector('.ecran-groupe');
  // Once the group is made, only "Ouvrir" then "Écrire" remain: the thread opens in the discussions tab.
  if (window.__essaiRobot === 'cree' && !ecran) return;
  if (!ecran) {
    const onglet = document.querySelector('.onglet-communautes');
    if (onglet) clic(onglet, (b) => b.textContent.trim() === 'Nouveau groupe');
    else clic(document.querySelector('.rail'), (b) => b.textContent.trim().startsWith('Communautés'));
    return;
  }
  if (clic(ecran, (b) => b.textContent.trim() === 'Écrire') || clic(ecran, (b) => b.textContent.trim() === 'Ouvrir')) return;
  const form = ecran.querySelector('form');
  if (!form || window.__essaiRobot === 'cree') return;
  saisir(form.querySelector('label > input'), 'Famille fenêtre');
  if (!ecran.querySelector('.puces-membres')) {
    if (!clic(ecran.querySelector('.resultats-membres'), (b) => b.textContent.includes('@banc')))
      saisir(ecran.querySelector('input[placeholder="Nom, @identifiant ou numéro"]'), 'banc');
    return;
  }
  window.__essaiRobot = 'cree';
  form.requestSubmit();
})()
)JS";

constexpr const char* script_raccrocher = R"JS(
(() => {
  const ecran = document.querySelector('.ecran-appel');
  [...(ecran?.querySelectorAll('button') ?? [])].find((x) => x.textContent.trim() === 'Raccrocher')?.click();
})()
)JS";

class ProgrammeFenetreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto absent = sip::programme_absent(
                {moteur::passerelle::moteur_distribution, sip::kamailio, sip::sipp, sip::python}))
            GTEST_SKIP() << *absent << " absent : programme en fenêtre sauté";
        const uint16_t port_uas = moteur::test::port_libre();
        ASSERT_NE(port_uas, 0);
        auto registrar = sip::Registrar::lancer(dossier_.chemin(), port_uas);
        ASSERT_TRUE(registrar.has_value()) << registrar.error();
        registrar_.emplace(std::move(*registrar));
        // The program finds its engine as it does at start-up: the gateway, with audio that needs no card.
        const auto lanceur = sip::lanceur_passerelle(dossier_.chemin(), TARVENN_PASSERELLE);
        ::setenv("TARVENN_BARESIP", lanceur.c_str(), 1);
        // The phone API's station thread: empty until the test puts a message in it.
        api_.toujours("GET /postes/messages",
                      standard::ReponseScriptee(200, R"({"messages":[],"curseur":"c1"})"));
        // The station's service offers the personal space.
        api_.toujours("GET /postes/v2/capacites",
                      standard::ReponseScriptee(200, R"({"version":"1","fonctions":{"e2e":true}})"));
        // The end-to-end service keeps the state of both accounts: the window's and the other device's.
        e2e_.activer_modele({{jeton_fenetre, "cpt_a"}, {jeton_banc, "cpt_b"}});
        // One file of extra authorities for every client of the window: the phone API's and the service's.
        std::ofstream(ca_) << lire(api_.fichier_ca()) << lire(e2e_.fichier_ca());
    }

    static std::string lire(const std::string& chemin) {
        std::ifstream f(chemin);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    void TearDown() override {
        ::unsetenv("TARVENN_BARESIP");
        registrar_.reset();
    }

    fakes::DossierTemporaire dossier_;
    std::optional<sip::Registrar> registrar_;
    standard::ApiFactice api_;
    fakes::ServiceE2eFactice e2e_;
    std::filesystem::path ca_ = dossier_.chemin() / "autorites.pem";
};

// The other device of the personal conversation: banc on the same end-to-end service, account cpt_b. Each
// step runs on a thread of its own so that the window's loop goes on meanwhile.
class AutreAppareil {
  public:
    AutreAppareil(const std::string& base, const std::string& fichier_ca)
        : base_(base),
          config_(dossier_.ecrire("config.json", nlohmann::json{{"fichierCa", fichier_ca}}.dump())),
          banc_(TARVENN_BANC, dossier_.chemin(), {"--config", config_},
                {"TARVENN_BARESIP=/nulle/part/baresip"}) {}
    ~AutreAppareil() {
        if (fil_.joinable()) fil_.join();
    }

    // Opens the space of cpt_b, creates conversation conv-ab with cpt_a and sends `texte` there.
    void ecrire(std::string texte) {
        lancer([this, texte] {
            return resultat("e2e_ouvrir",
                            {{"base", base_}, {"jeton", jeton_banc}, {"compteId", "cpt_b"}})["etat"] ==
                       "pret" &&
                   resultat("e2e_creer", {{"conversationId", "conv-ab"}, {"membres", {"cpt_a"}}})
                       .is_array() &&
                   resultat("e2e_envoyer",
                            {{"conversationId", "conv-ab"}, {"texte", texte}, {"demandeVersInconnu", false}})
                       .is_string();
        });
    }

    // Synchronises until a message reads `texte`.
    void attendre(std::string texte) {
        lancer([this, texte] {
            for (int i = 0; i < 20; ++i) {
                const auto nouveaux = resultat("e2e_synchroniser_long", {{"attendre", 2}})
                                          .value("nouveaux", nlohmann::json::array());
                for (const auto& e : nouveaux)
                    if (e.value("type", "") == "message" && e.contains("message") &&
                        e["message"].value("contenu", "") == texte)
                        return true;
            }
            return false;
        });
    }

    // The last step's outcome once it ended.
    std::optional<bool> issue() const {
        const int v = issue_;
        return v < 0 ? std::nullopt : std::optional<bool>(v == 1);
    }
    bool demarre() const { return banc_.demarre(); }

  private:
    template <class F>
    void lancer(F f) {
        if (fil_.joinable()) fil_.join();
        issue_ = -1;
        fil_ = std::thread([this, f] { issue_ = f() ? 1 : 0; });
    }
    nlohmann::json resultat(const std::string& commande, nlohmann::json args) {
        banc_.envoyer(commande, std::move(args));
        auto r = banc_.reponse(commande, std::chrono::seconds(30));
        if (!r || !r->contains("resultat")) {
            ADD_FAILURE() << commande << " : " << (r ? r->dump() : "sans réponse");
            return nlohmann::json();
        }
        return (*r)["resultat"];
    }

    fakes::DossierTemporaire dossier_;
    std::string base_;
    std::string config_;
    tarvenn::essai::BancPilote banc_;
    std::thread fil_;
    std::atomic<int> issue_{-1};
};

// The account service beside the end-to-end one, for the personal space: its capabilities, the other account
// found by its identifier, and the group made with it.
void servir_compte(fakes::ServiceE2eFactice& e2e) {
    e2e.scripter("GET", "/comptes/v2/capacites",
                 {200, R"({"version":"1","fonctions":{"e2e":true,"groupes":true,"communautes":true}})"});
    e2e.scripter("POST", "/comptes/v2/trouver",
                 {200, R"({"resultats":[{"id":"cpt_b","nom":"Appareil banc","identifiant":"banc"}]})"});
    e2e.scripter("GET", "/comptes/v2/conversations", {200, R"({"conversations":[]})"});
    e2e.scripter("POST", "/comptes/v2/conversations", {200, R"({"id":"grp-fenetre"})"});
    e2e.scripter("GET", "/comptes/v2/conversation?id=grp-fenetre*",
                 {200, R"({"id":"grp-fenetre","genre":"groupe","nom":"Famille fenêtre",)"
                       R"("membres":[{"participant":"cpt_a","nom":"Vous","role":"admin"},)"
                       R"({"participant":"cpt_b","nom":"Appareil banc","role":"membre"}]})"});
}

TEST_F(ProgrammeFenetreTest, DemarrageAppelMessagesEtEspacePersonnel) {
    const std::filesystem::path captures = TARVENN_CAPTURES_FENETRE;
    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.programme";
    options.captures = captures;
    options.configuration.adresse_appairage = api_.base() + "/postes/appairage";
    options.configuration.fichier_ca = ca_.string();
    options.configuration.base_api = e2e_.base();
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());
    auto& app = programme.app();

    enum class Etape {
        montage,
        parcours,
        actions,
        rejoindre,
        inscription,
        parametres,
        appel,
        sonnerie,
        reponse,
        fin,
        liste,
        message,
        espace,
        recu,
        conversation,
        envoye,
        lu_ailleurs,
        nouveau,
        direct_envoye,
        direct_lu,
        groupe,
        groupe_envoye,
        groupe_lu,
        tenue
    } etape = Etape::montage;
    std::optional<double> monte_a;  // ms since the page started, when the shell first showed
    int largeur = 0, hauteur = 0;
    std::string version;
    std::string ligne_neuve;     // the title bar's state before any pairing
    std::string texte_rejoindre; // what "Rejoindre mon cabinet" says with the account service cut
    std::string entrant;
    bool decroche_vu = false;
    std::string badge;  // the discussions tab's unread count once the message showed
    std::size_t lectures_avant_tenue = 0;
    bool recu_ailleurs = false;  // the other device read the text typed here
    // Texts typed in the conversations started from the window, and whether the other device read them.
    const std::string texte_direct = "Première conversation ouverte depuis la fenêtre";
    const std::string texte_groupe = "Un mot pour le groupe de la fenêtre";
    bool direct_recu = false, groupe_recu = false;
    AutreAppareil autre(e2e_.base(), e2e_.fichier_ca());
    ASSERT_TRUE(autre.demarre());
    std::string dernier;  // the last reading, for a failure's report
    std::optional<moteur::ProcessusMoteur> appelant;
    // The station pairs on the phone API, which hands it the switch account on kamailio.
    api_.ajouter("POST /postes/appairage",
                 standard::ReponseScriptee(200, R"({"version":1,"cabinet":"Cabinet Test","serveur":")" +
                                                    registrar_->adresse() +
                                                    R"(","identifiant":"p-12","motDePasse":"p-12pw",)"
                                                    R"("libelle":"Accueil","transfertsSeulement":null,)"
                                                    R"("chiffrement":null,"annuaire":null,"reseau":null,)"
                                                    R"("dorsaline":null})"));
    // The new user's first hour starts without the account service.
    e2e_.couper_compte(true);

    const int code = programme.executer(
        script_page,
        [&](const Json& j) {
            dernier = j.dump();
            switch (etape) {
                case Etape::montage:
                    if (!j["monteA"].is_number() || !j["accueil"].is_string() || !j["ligne"].is_string())
                        return false;
                    monte_a = j["monteA"].get<double>();
                    ligne_neuve = j["ligne"].get<std::string>();
                    programme.capturer(captures / "programme-accueil.png");
                    programme.evaluer(script_cliquer("Suivant").c_str());
                    etape = Etape::parcours;
                    return false;
                case Etape::parcours:
                    if (j["accueil"].get<std::string>().find("Écran 1 sur 3") == std::string::npos) return false;
                    programme.evaluer(script_cliquer("Passer").c_str());
                    etape = Etape::actions;
                    return false;
                case Etape::actions:
                    if (!j["accueil"].is_string() ||
                        j["accueil"].get<std::string>().find("Rejoindre un cabinet") == std::string::npos)
                        return false;
                    programme.evaluer(script_cliquer("Rejoindre un cabinet").c_str());
                    etape = Etape::rejoindre;
                    return false;
                case Etape::rejoindre:
                    // The account service gives no answer: the screen says so, and takes the pairing code.
                    if (!j["rejoindre"].is_string() ||
                        j["rejoindre"].get<std::string>().find("Le service ne répond pas") == std::string::npos)
                        return false;
                    texte_rejoindre = j["rejoindre"].get<std::string>();
                    programme.evaluer(script_code_rejoindre);
                    etape = Etape::inscription;
                    return false;
                case Etape::inscription:
                    if (j["standard"] != "inscrit") return false;
                    if (!j["reception"].is_string() || j["reception"].get<std::string>().find(
                                                           "appairé au standard de Cabinet Test") ==
                                                           std::string::npos)
                        return false;
                    // The account service back, with the session a sign-in leaves.
                    e2e_.couper_compte(false);
                    if (auto r = programme.coffre->ecrire_secret(
                            "session-mobile",
                            R"({"jeton":")" + std::string(jeton_fenetre) + R"(","compteId":"cpt_a"})");
                        !r) {
                        ADD_FAILURE() << r.error();
                        return true;
                    }
                    programme.evaluer(script_parametres);
                    etape = Etape::parametres;
                    return false;
                case Etape::parametres:
                    if (!j["version"].is_string()) {
                        if (j["poste"] == true) programme.evaluer(script_poste);
                        return false;
                    }
                    version = j["version"].get<std::string>();
                    if (auto* m = app.fenetre("main"))
                        gtk_window_get_size(GTK_WINDOW(m->widget()), &largeur, &hauteur);
                    programme.capturer(captures / "programme-parametres.png");
                    etape = Etape::appel;
                    [[fallthrough]];
                case Etape::appel: {
                    // The caller stays until the call is hung up here: no step races its own end.
                    auto scenario = sip::scenario_appelant_qui_attend_la_fin(dossier_.chemin());
                    auto a = sip::lancer_appelant(scenario, registrar_->adresse(), "p-12");
                    if (!a) {
                        ADD_FAILURE() << a.error();
                        return true;
                    }
                    appelant.emplace(std::move(*a));
                    etape = Etape::sonnerie;
                    return false;
                }
                case Etape::sonnerie:
                    // The overlay follows the page's own snapshots, the test's reading asks for one of its
                    // own: answer once both show the ringing call, so that its id is known.
                    if (!j["surcouche"].is_string() ||
                        j["surcouche"].get<std::string>().find("Cabinet Test") == std::string::npos)
                        return false;
                    for (const auto& a : j["appels"])
                        if (a.value("sens", "") == "entrant" && a.value("phase", "") == "sonne")
                            entrant = a.value("id", "");
                    if (entrant.empty()) return false;
                    programme.capturer(captures / "programme-entrant.png");
                    programme.evaluer(script_decrocher);
                    etape = Etape::reponse;
                    return false;
                case Etape::reponse:
                    for (const auto& a : j["appels"])
                        if (a.value("id", "") == entrant && a.value("phase", "") == "en_cours")
                            decroche_vu = true;
                    if (!decroche_vu || !j["ecranAppel"].is_string()) return false;
                    programme.capturer(captures / "programme-appel.png");
                    programme.evaluer(script_raccrocher);
                    etape = Etape::fin;
                    return false;
                case Etape::fin:
                    // Hung up here: the call leaves the snapshot's open calls, the call screen goes.
                    for (const auto& a : j["appels"])
                        if (a.value("id", "") == entrant && a.value("phase", "") != "termine") return false;
                    if (!j["ecranAppel"].is_null()) return false;
                    programme.evaluer(script_discussions);
                    etape = Etape::liste;
                    return false;
                case Etape::liste:
                    // The list is open and empty: a station message arrives on the thread's next read.
                    if (!j["vide"].is_string()) return false;
                    api_.ajouter("GET /postes/messages",
                                 standard::ReponseScriptee(
                                     200, R"({"messages":[{"id":"m1","fil":"f1",)"
                                          R"("texte":"Le patient de 10 h est arrivé","lu":false,)"
                                          R"("auteur":{"libelle":"Accueil"},)"
                                          R"("envoyeLe":"2026-03-02T09:55:00Z"}],"curseur":"c2"})"));
                    etape = Etape::message;
                    return false;
                case Etape::message:
                    // The station message read from the phone API: its thread in the list, unread.
                    // The tab's count may be drawn a frame after the thread: wait for it (its value is checked
                    // at the end).
                    for (const auto& f : j["fils"])
                        if (f.get<std::string>().find("Le patient de 10 h est arrivé") != std::string::npos &&
                            j["badge"].is_string() && !j["badge"].get<std::string>().empty()) {
                            badge = j["badge"].get<std::string>();
                            etape = Etape::espace;
                        }
                    return false;
                case Etape::espace:
                    // The personal space opened in the list: the other device writes to this account.
                    if (j["personnel"] != true) return false;
                    autre.ecrire("Bonjour depuis l'autre appareil");
                    etape = Etape::recu;
                    return false;
                case Etape::recu:
                    if (autre.issue() == std::optional<bool>(false)) {
                        ADD_FAILURE() << "the other device could not write";
                        return true;
                    }
                    for (const auto& f : j["fils"])
                        if (f.get<std::string>().find("Bonjour depuis l'autre appareil") !=
                            std::string::npos) {
                            programme.evaluer(script_conversation);
                            etape = Etape::conversation;
                        }
                    return false;
                case Etape::conversation:
                    // The thread shows the received text; a text typed here leaves for the other device.
                    if (!j["filPersonnel"].is_string() ||
                        j["filPersonnel"].get<std::string>().find("Bonjour depuis l'autre appareil") ==
                            std::string::npos)
                        return false;
                    programme.capturer(captures / "programme-personnel.png");
                    programme.evaluer(script_ecrire("Réponse de la fenêtre").c_str());
                    etape = Etape::envoye;
                    return false;
                case Etape::envoye:
                    if (!j["filPersonnel"].is_string() || j["filPersonnel"].get<std::string>().find(
                                                              "Réponse de la fenêtre") == std::string::npos)
                        return false;
                    autre.attendre("Réponse de la fenêtre");
                    etape = Etape::lu_ailleurs;
                    return false;
                case Etape::lu_ailleurs:
                    if (!autre.issue()) return false;
                    recu_ailleurs = *autre.issue();
                    if (!recu_ailleurs) return true;
                    // A conversation started from the window: the personal space, "Nouveau message".
                    // The page learns of the session written at the start as a sign-in tells it.
                    servir_compte(e2e_);
                    programme.evaluer("window.dispatchEvent(new Event('tarvenn:session-v2'))");
                    etape = Etape::nouveau;
                    return false;
                case Etape::nouveau:
                    if (j["espacePersonnel"] != true) {
                        programme.evaluer(script_espace_personnel);
                        return false;
                    }
                    // The thread of the new conversation, not the one opened before.
                    programme.evaluer(script_nouveau_message);
                    if (j["robot"] != "direct" || !j["chiffre"].is_string() ||
                        j["chiffre"].get<std::string>().find("Bonjour depuis l'autre appareil") != std::string::npos)
                        return false;
                    programme.evaluer(script_ecrire(texte_direct).c_str());
                    etape = Etape::direct_envoye;
                    return false;
                case Etape::direct_envoye:
                    if (!j["chiffre"].is_string() ||
                        j["chiffre"].get<std::string>().find(texte_direct) == std::string::npos)
                        return false;
                    autre.attendre(texte_direct);
                    etape = Etape::direct_lu;
                    return false;
                case Etape::direct_lu:
                    if (!autre.issue()) return false;
                    direct_recu = *autre.issue();
                    if (!direct_recu) return true;
                    etape = Etape::groupe;
                    return false;
                case Etape::groupe:
                    // A group of the personal space, made and written to from the window.
                    programme.evaluer(script_groupe);
                    if (j["robot"] != "cree" || !j["chiffre"].is_string() ||
                        j["chiffre"].get<std::string>().find(texte_direct) != std::string::npos)
                        return false;
                    programme.evaluer(script_ecrire(texte_groupe).c_str());
                    etape = Etape::groupe_envoye;
                    return false;
                case Etape::groupe_envoye:
                    if (!j["chiffre"].is_string() ||
                        j["chiffre"].get<std::string>().find(texte_groupe) == std::string::npos)
                        return false;
                    autre.attendre(texte_groupe);
                    etape = Etape::groupe_lu;
                    return false;
                case Etape::groupe_lu:
                    if (!autre.issue()) return false;
                    groupe_recu = *autre.issue();
                    if (!groupe_recu) return true;
                    lectures_avant_tenue = api_.recues("/postes/messages").size();
                    api_.retenir("GET /postes/messages");
                    etape = Etape::tenue;
                    return false;
                case Etape::tenue:
                    // The run ends while the switch holds the thread's next read, as a real one does for
                    // up to 25 s: the program must close all the same.
                    return api_.recues("/postes/messages").size() > lectures_avant_tenue;
            }
            return false;
        },
        std::chrono::seconds(300), "the program did not go through its steps in time");
    if (appelant) {
        EXPECT_TRUE(sip::attendre_fin(*appelant, 10s)) << "the caller did not see the call end";
    }

    EXPECT_EQ(code, 0) << "last reading: " << dernier;
    ASSERT_TRUE(monte_a.has_value()) << dernier;
    EXPECT_LT(*monte_a, 4500.0) << "the first snapshot came late";
    EXPECT_EQ(ligne_neuve, "Non relié");
    EXPECT_EQ(texte_rejoindre.find("pas encore disponible"), std::string::npos) << texte_rejoindre;
    EXPECT_EQ(api_.recues("/postes/appairage").size(), 1u);
    EXPECT_EQ(largeur, 1100);
    EXPECT_EQ(hauteur, 700);
    EXPECT_EQ(version, "Tarvenn Phone " + std::string(version_paquet));
    EXPECT_FALSE(entrant.empty()) << dernier;
    EXPECT_TRUE(decroche_vu) << dernier;
    EXPECT_EQ(badge, "1") << dernier;
    EXPECT_TRUE(recu_ailleurs) << dernier;
    EXPECT_TRUE(direct_recu) << dernier;
    EXPECT_TRUE(groupe_recu) << dernier;
    // The service saw the texts typed in the conversations started here only as MLS ciphertext: never in
    // clear in any request, the encrypted messages posted to both conversations.
    std::size_t envois_direct = 0, envois_groupe = 0;
    for (const auto& r : e2e_.requetes()) {
        for (const auto& t : {texte_direct, texte_groupe})
            EXPECT_EQ(r.corps.find(t), std::string::npos) << r.methode << " " << r.chemin;
        if (r.methode != "POST" || !r.chemin.ends_with("/messages")) continue;
        if (r.chemin == "/conversations/grp-fenetre/messages") ++envois_groupe;
        if (r.chemin.starts_with("/conversations/perso-")) ++envois_direct;
    }
    EXPECT_GE(envois_direct, 1u);
    EXPECT_GE(envois_groupe, 1u);
    if (HasFailure())
        for (const auto& r : e2e_.requetes())
            ADD_FAILURE() << "request " << r.methode << " " << r.chemin << " " << r.corps.substr(0, 200);
    // The pictures are kept for a failing run only.
    if (!HasFailure())
        for (const char* n : {"programme-accueil.png", "programme-parametres.png", "programme-entrant.png",
                              "programme-appel.png", "programme-personnel.png"}) {
            std::error_code ec;
            std::filesystem::remove(captures / n, ec);
        }
}

}  // namespace
}  // namespace tarvenn::interface
