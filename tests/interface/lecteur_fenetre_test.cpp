// The program's window as a screen reader gets it, over AT-SPI, with the scripted fake engine behind the
// core: a passing message (a hold the engine refuses, a call the system cannot place) is in the accessibility
// tree, in a live region, and on the page in one live region only, which was there before it; a second call
// taken from the keyboard puts the keyboard on a title whose name, as the reader hears it at the focus, is
// the call taken; on a computer without sound, an answer the engine refuses is told once, by the core's
// message, and leaves the card ringing with the keyboard on it, from where Escape refuses the call; the held
// call's button names whom it
// takes back, and the reader hears the title of the call it took back. Each announcement reaches the reader
// as an event from its live region, as often as it was made; so does a line a screen draws with its text in
// it (a banner, a command's result or refusal), once.
#include "audio/peripheriques.h"
#include "cadre/fenetre.h"
#include "coeur/operations_coeur.h"
#include "fenetre_programme.h"
#include "lecteur_ecran.h"
#include "moteur/fermeture_appel.h"
#include "parcours_compte_standard.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarvenn::interface {
namespace {

using commun::Json;
using essai::FenetreProgramme;
using essai::LecteurEcran;
using essai::touches;

// What the page shows: whether it is up, what has the keyboard ("body" when nothing has), the incoming
// card's text, the call screen's title and status line, and the passing message.
constexpr const char* script_page = R"JS(
(() => {
  const a = document.activeElement;
  const carte = document.querySelector('[role="dialog"][aria-label="Appel entrant"]');
  return JSON.stringify({
    monte: !!document.querySelector('.coquille'),
    focus: !a || a === document.body ? 'body'
      : `${a.tagName.toLowerCase()}:${(a.getAttribute('aria-label') ?? a.textContent ?? '').replace(/\s+/g, ' ').trim()}`,
    carte: carte ? carte.textContent : null,
    titre: document.querySelector('.ecran-appel h1')?.textContent ?? null,
    etat: document.querySelector('.ecran-appel .etat-appel')?.textContent ?? null,
    bandeau: document.querySelector('.bandeau-double-appel')?.textContent ?? null,
    message: document.querySelector('.message-passant')?.textContent ?? null,
    pave: !!document.querySelector('.colonne-centre form.clavier'),
  });
})()
)JS";

// Presses the call screen's "Attente".
constexpr const char* script_attente = R"JS(
[...document.querySelectorAll('.ecran-appel button')].find((b) => b.textContent.trim() === 'Attente')?.click();
)JS";

std::string texte(const Json& j, const char* cle) {
    return j[cle].is_string() ? j[cle].get<std::string>() : std::string();
}

// The program with the fake engine and the reader beside it.
struct Banc {
    explicit Banc(const char* identifiant) {
        essai::activer_accessibilite();
        essai::OptionsFenetre options;
        options.identifiant = identifiant;
        options.moteur_factice = true;
        programme.emplace(std::move(options));
    }
    LecteurEcran lecteur;
    std::optional<FenetreProgramme> programme;
};

bool xdotool_absent() {
    return std::system("command -v xdotool >/dev/null 2>&1") != 0;
}

// Once the page is up: the outside SIP account set, the sound server listing nothing (no microphone, no
// loudspeaker), and the reader sent through the page once, as a screen reader goes through it (the
// accessibility bridge tells a client only of the nodes it knows). False while the page is not up.
bool monte_sans_son(FenetreProgramme& programme, LecteurEcran& lecteur, const Json& j) {
    if (j["monte"] != true || !lecteur.pret()) return false;
    avec_compte_exterieur(programme);
    coeur::noter_peripheriques(*programme.coeur, {});
    coeur::publier_etat(*programme.coeur);
    lecteur.demander_arbre();
    return true;
}

// Marks the live regions on the page now, to tell them from regions that come later.
constexpr const char* script_marquer_regions = R"JS(
document.querySelectorAll('[role="status"], [role="alert"], [aria-live]').forEach((e) => e.setAttribute('data-deja-la', ''));
)JS";

// The outermost live regions whose text holds `window.__essaiTexte`, each "avant" when it was marked before.
constexpr const char* script_regions = R"JS(
(() => {
  const sel = '[role="status"], [role="alert"], [aria-live]:not([aria-live="off"])';
  const regions = [...document.querySelectorAll(sel)].filter((e) => !e.parentElement?.closest(sel) && (e.textContent ?? '').includes(window.__essaiTexte));
  return JSON.stringify({ regions: regions.map((e) => e.hasAttribute('data-deja-la') ? 'avant' : 'nouvelle') });
})()
)JS";

// The passing message holding `attendu`, read as it shows: the page's live regions (script_regions) and the
// whole tree, then checked: in the tree inside a live region, and on the page in one live region only, one
// that was there before it (`preparer` marks the regions then, before the message is brought about).
struct LectureMessage {
    explicit LectureMessage(std::string a) : attendu(std::move(a)) {}
    std::string attendu;
    std::string message;  // the passing message as shown
    Json regions;
    bool demandee = false;

    void preparer(FenetreProgramme& programme) const {
        programme.evaluer(script_marquer_regions);
        programme.evaluer(("window.__essaiTexte = " + Json(attendu).dump() + ";").c_str());
    }

    // True once both readings are in.
    bool operator()(FenetreProgramme& programme, LecteurEcran& lecteur, const Json& j) {
        if (demandee) return lecteur.arbre().has_value() && !regions.is_null();
        if (texte(j, "message").find(attendu) == std::string::npos) return false;
        message = texte(j, "message");
        if (auto* m = programme.app().fenetre("main"))
            essai::lire_page(m->vue(), script_regions, [this](const Json& r) { regions = r; });
        lecteur.demander_arbre();
        demandee = true;
        return false;
    }

    void verifier(const LecteurEcran& lecteur) const {
        ASSERT_TRUE(lecteur.arbre().has_value());
        const auto noeuds = essai::noeuds_disant(*lecteur.arbre(), attendu);
        EXPECT_TRUE(std::ranges::any_of(noeuds, [](const std::string& n) { return n.find(" · live=") != std::string::npos; }))
            << "dans l'arbre : " << testing::PrintToString(noeuds);
        // Told once: one live region holds it, one that was on the page before it.
        EXPECT_EQ(regions, Json::parse(R"({"regions":["avant"]})"));
    }
};

// An answered call, its screen up with the keyboard on its title; then the engine refuses to hold it. The
// live regions a reader follows hold the hold as asked and the refusal, and never that the call was held or
// taken back.
TEST(LecteurFenetre, RefusDeMiseEnAttenteDansLArbre) {
    if (xdotool_absent()) GTEST_SKIP() << "xdotool absent";
    Banc banc("re.tarvenn.phone.essai.lecteur.refus");
    auto& programme = *banc.programme;
    auto& lecteur = banc.lecteur;
    ASSERT_TRUE(programme.construire());
    // The refusal comes a moment after the hold is asked, as the other phone's would: the page has drawn the
    // hold on its way (on a loaded machine, an instant refusal can reach the page in the same snapshot).
    programme.factice().scripter("hold", std::nullopt,
                                 {false, "488 Not Acceptable Here", std::chrono::milliseconds(1500)});
    LectureMessage lecture("vous entend toujours");

    enum class Etape { montage, appel, attente, apres, arbre } etape = Etape::montage;
    essai::AppelDecroche appel{"1-8101@127.0.0.1"};
    std::string echec, focus;
    int lectures = 0;
    const int code = programme.executer(
        script_page,
        [&](const Json& j) {
            lecteur.lire();
            focus = texte(j, "focus");
            switch (etape) {
                case Etape::montage:
                    if (j["monte"] != true || !lecteur.pret()) return false;
                    avec_compte_exterieur(programme);
                    etape = Etape::appel;
                    return false;
                case Etape::appel:
                    if (!appel(programme, focus, echec)) return !echec.empty();
                    lecture.preparer(programme);
                    programme.evaluer(script_attente);
                    etape = Etape::attente;
                    return false;
                case Etape::attente:
                    if (lecture(programme, lecteur, j)) etape = Etape::apres;
                    return false;
                case Etape::apres:
                    // The call back on its line; a few more readings, for anything told after the refusal;
                    // then the tree once more.
                    if (texte(j, "etat") != "En appel" || ++lectures < 10) return false;
                    lecteur.oublier_arbre();
                    lecteur.demander_arbre();
                    etape = Etape::arbre;
                    return false;
                case Etape::arbre:
                    return lecteur.arbre().has_value();
            }
            return false;
        },
        std::chrono::seconds(90), "the refused hold was not read in time");
    EXPECT_EQ(code, 0) << "étape " << static_cast<int>(etape) << ", clavier sur " << focus;
    EXPECT_TRUE(echec.empty()) << echec;
    EXPECT_NE(lecture.message.find("Mise en attente refusée par l'autre téléphone"), std::string::npos)
        << lecture.message;
    lecture.verifier(lecteur);
    // In the tree once the call is back on its line, the announcements' live region holds the hold as asked,
    // and nothing says the call was held nor taken back, since the wire kept it on its line.
    ASSERT_TRUE(lecteur.arbre().has_value());
    const auto en_direct = [&](const std::string& t) {
        auto noeuds = essai::noeuds_disant(*lecteur.arbre(), t);
        std::erase_if(noeuds, [](const std::string& n) { return n.find(" · live=") == std::string::npos; });
        return noeuds;
    };
    EXPECT_FALSE(en_direct("Mise en attente de l'appel avec Cabinet Test…").empty());
    EXPECT_EQ(en_direct("repris"), std::vector<std::string>{});
    EXPECT_EQ(en_direct("Cabinet Test en attente."), std::vector<std::string>{});
}

// What the reader must be sent from the live regions over the run below: each announcement as a node added to
// its region, as many times as it was made, with the region's politeness.
struct AnnonceEntendue {
    std::string texte;
    std::string live;
    int fois;
};

// How many nodes holding `texte` were added to a live region of politeness `live`, as the reader was told.
int ajouts_disant(const LecteurEcran& lecteur, const std::string& texte, const std::string& live) {
    return static_cast<int>(std::ranges::count_if(lecteur.changements(), [&](const LecteurEcran::Changement& c) {
        return c.type.starts_with("object:children-changed:add") && c.live == live &&
               c.texte.find(texte) != std::string::npos;
    }));
}

// On a computer without sound, a passing message shown twice with the same text, a call answered (its card
// says it connects), a hold the engine refuses, then a second call ringing during the call: each
// announcement reaches the reader as an event from its live region, once per time it was made, the ring
// assertively and the others politely; the card's line says nothing while it rings, the ring being told.
TEST(LecteurFenetre, ChaqueAnnonceArriveAuLecteur) {
    if (xdotool_absent()) GTEST_SKIP() << "xdotool absent";
    Banc banc("re.tarvenn.phone.essai.lecteur.annonces");
    auto& programme = *banc.programme;
    auto& lecteur = banc.lecteur;
    ASSERT_TRUE(programme.construire());
    programme.factice().scripter("hold", std::nullopt, {false, "488 Not Acceptable Here"});
    const std::string passant = "Renvoi activé.";
    const std::vector<AnnonceEntendue> attendues = {
        {passant, "polite", 2},
        {"Appel entrant de Cabinet Test.", "assertive", 1},
        {"Appel entrant", "polite", 0},
        {"Connexion", "polite", 1},
        {"En ligne avec Cabinet Test.", "polite", 1},
        {"Mise en attente de l'appel avec Cabinet Test…", "polite", 1},
        {"Mise en attente refusée par l'autre téléphone", "polite", 1},
        {"Second appel de Yann Kerbrat.", "polite", 1},
    };
    const auto tout_entendu = [&] {
        return std::ranges::all_of(attendues, [&](const AnnonceEntendue& a) {
            return ajouts_disant(lecteur, a.texte, a.live) >= a.fois;
        });
    };
    auto second = essai::evenement_appel_entrant("1-8402@127.0.0.1");
    second["peeruri"] = second["param"] = "sip:0298000000@127.0.0.1:5080";
    second["peerdisplayname"] = "Yann Kerbrat";

    enum class Etape { montage, lu, message, message_encore, appel, attente, double_appel, fin } etape = Etape::montage;
    essai::AppelDecroche appel{"1-8401@127.0.0.1"};
    std::string echec, focus;
    int lectures = 0;
    const int code = programme.executer(
        script_page,
        [&](const Json& j) {
            lecteur.lire();
            focus = texte(j, "focus");
            switch (etape) {
                case Etape::montage:
                    if (!monte_sans_son(programme, lecteur, j)) return false;
                    etape = Etape::lu;
                    return false;
                case Etape::lu:
                    if (!lecteur.arbre()) return false;
                    programme.app().emettre("message", Json(passant));
                    etape = Etape::message;
                    return false;
                case Etape::message:
                    // The same message again once the reader heard the first, or after 2 s without a word.
                    if (texte(j, "message").find(passant) == std::string::npos) return false;
                    if (ajouts_disant(lecteur, passant, "polite") == 0 && ++lectures < 10) return false;
                    programme.app().emettre("message", Json(passant));
                    lectures = 0;
                    etape = Etape::message_encore;
                    return false;
                case Etape::message_encore:
                    if (ajouts_disant(lecteur, passant, "polite") < 2 && ++lectures < 10) return false;
                    etape = Etape::appel;
                    return false;
                case Etape::appel:
                    if (!appel(programme, focus, echec)) return !echec.empty();
                    programme.evaluer(script_attente);
                    etape = Etape::attente;
                    return false;
                case Etape::attente:
                    if (texte(j, "message").find("Mise en attente refusée") == std::string::npos ||
                        texte(j, "etat") != "En appel")
                        return false;
                    programme.factice().injecter_evenement(second);
                    etape = Etape::double_appel;
                    return false;
                case Etape::double_appel:
                    if (texte(j, "bandeau").find("Yann Kerbrat") == std::string::npos) return false;
                    lectures = 0;
                    etape = Etape::fin;
                    return false;
                case Etape::fin:
                    // Once everything was heard, 2 s more for anything told twice; 10 s at most otherwise.
                    return ++lectures >= (tout_entendu() ? 10 : 50);
            }
            return false;
        },
        std::chrono::seconds(120), "the announcements were not made in time");
    EXPECT_EQ(code, 0) << "étape " << static_cast<int>(etape) << ", clavier sur " << focus;
    EXPECT_TRUE(echec.empty()) << echec;
    std::vector<std::string> entendu;
    for (const auto& c : lecteur.changements())
        entendu.push_back(c.type + " · " + c.live + " · " + c.role + " · " + c.texte);
    for (const auto& a : attendues)
        EXPECT_EQ(ajouts_disant(lecteur, a.texte, a.live), a.fois)
            << a.texte << " (" << a.live << ")\nentendu : " << testing::PrintToString(entendu);
}

// The settings path to the switch account (parcours_compte_standard.h), once `window.__essaiParcours` is set.
// Each reading returns whether the page is up, whether the no-sound banner shows, the form's message and "Mes
// lignes" (whose reading fails in this run, the switch being absent).
const std::string script_reglages = essai::script_parcours_compte_standard(
    R"JS(return JSON.stringify({
    etape,
    monte: !!document.querySelector('.coquille'),
    message: form?.querySelector('.message-reglage')?.textContent ?? null,
    lignes: document.querySelector('[aria-label="Mes lignes"]')?.textContent ?? null,
    sansSon: [...document.querySelectorAll('.banniere')].some((e) => e.textContent.startsWith('Pas de son')),
  });)JS",
    "!window.__essaiParcours");

// Lines a screen draws with their text already in them, each told as it shows: the no-sound banner when the
// sound server lists nothing (a status, politely), the saved account's line in the settings (a status,
// politely), and the failed reading of the station's lines beside it (an alert, assertively). Each reaches
// the reader as one node added to a live region of that politeness, once.
TEST(LecteurFenetre, LignesAfficheesDitesUneFois) {
    if (xdotool_absent()) GTEST_SKIP() << "xdotool absent";
    Banc banc("re.tarvenn.phone.essai.lecteur.avis");
    auto& programme = *banc.programme;
    auto& lecteur = banc.lecteur;
    ASSERT_TRUE(programme.construire());
    const std::vector<AnnonceEntendue> attendues = {
        {"Pas de son sur cet ordinateur : ni micro ni haut-parleur trouvé", "polite", 1},
        {"Standard enregistré dans le coffre de ce poste.", "polite", 1},
        {"Le standard ne répond pas : vos lignes n’ont pas pu être lues.", "assertive", 1},
    };
    const auto tout_entendu = [&] {
        return std::ranges::all_of(attendues, [&](const AnnonceEntendue& a) {
            return ajouts_disant(lecteur, a.texte, a.live) >= a.fois;
        });
    };

    enum class Etape { montage, lu, banniere, reglages, fin } etape = Etape::montage;
    std::string message, lignes;
    int lectures = 0;
    const int code = programme.executer(
        script_reglages.c_str(),
        [&](const Json& j) {
            lecteur.lire();
            message = texte(j, "message");
            lignes = texte(j, "lignes");
            switch (etape) {
                case Etape::montage: {
                    if (j["monte"] != true || !lecteur.pret()) return false;
                    // A line set up (no welcome over the page), and a microphone and a loudspeaker at first,
                    // so that the banner comes later.
                    avec_compte_exterieur(programme);
                    audio::ListesPeripheriques listes;
                    listes.micros.push_back({"micro-essai", "Micro d'essai", true});
                    listes.hautParleurs.push_back({"hp-essai", "Haut-parleur d'essai", true});
                    coeur::noter_peripheriques(*programme.coeur, std::move(listes));
                    coeur::publier_etat(*programme.coeur);
                    lecteur.demander_arbre();
                    etape = Etape::lu;
                    return false;
                }
                case Etape::lu:
                    // The reader goes through the page once it shows its tabs, as a screen reader does: the
                    // accessibility bridge tells a client only of the nodes it knows.
                    if (!lecteur.arbre()) return false;
                    if (essai::noeuds_disant(*lecteur.arbre(), "Appels").empty() || j["sansSon"] != false) {
                        lecteur.oublier_arbre();
                        lecteur.demander_arbre();
                        return false;
                    }
                    // The sound server lists nothing now: no microphone, no loudspeaker.
                    coeur::noter_peripheriques(*programme.coeur, {});
                    coeur::publier_etat(*programme.coeur);
                    etape = Etape::banniere;
                    return false;
                case Etape::banniere:
                    // The banner heard, or 2 s without a word: then the settings.
                    if (ajouts_disant(lecteur, attendues[0].texte, "polite") == 0 && ++lectures < 10) return false;
                    programme.evaluer("window.__essaiParcours = true;");
                    etape = Etape::reglages;
                    return false;
                case Etape::reglages:
                    if (message.empty() || lignes.empty() || lignes.find("Lecture des lignes") != std::string::npos)
                        return false;
                    lectures = 0;
                    etape = Etape::fin;
                    return false;
                case Etape::fin:
                    // Once everything was heard, 2 s more for anything told twice; 10 s at most otherwise.
                    return ++lectures >= (tout_entendu() ? 10 : 50);
            }
            return false;
        },
        std::chrono::seconds(90), "the settings' lines were not shown in time");
    EXPECT_EQ(code, 0) << "étape " << static_cast<int>(etape) << ", message " << message << ", lignes " << lignes;
    std::vector<std::string> entendu;
    for (const auto& c : lecteur.changements())
        entendu.push_back(c.type + " · " + c.live + " · " + c.role + " · " + c.texte);
    for (const auto& a : attendues)
        EXPECT_EQ(ajouts_disant(lecteur, a.texte, a.live), a.fois)
            << a.texte << " (" << a.live << ")\nentendu : " << testing::PrintToString(entendu);
    // Each told from the page's own regions only: never from the other politeness.
    for (const auto& a : attendues)
        EXPECT_EQ(ajouts_disant(lecteur, a.texte, a.live == "polite" ? "assertive" : "polite"), 0) << a.texte;
}

// Selects the calls tab and leaves no field with the keyboard, so that keys go to the pad.
constexpr const char* script_onglet_appels = R"JS(
[...(document.querySelector('nav[aria-label="Onglets"]')?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim().startsWith('Appels'))?.click();
document.activeElement?.blur?.();
)JS";

// A number typed into the pad and called while the system cannot place the call: the refusal, red.
TEST(LecteurFenetre, AppelImpossibleDansLArbre) {
    if (xdotool_absent()) GTEST_SKIP() << "xdotool absent";
    Banc banc("re.tarvenn.phone.essai.lecteur.impossible");
    auto& programme = *banc.programme;
    auto& lecteur = banc.lecteur;
    ASSERT_TRUE(programme.construire());
    programme.factice().scripter("dial", std::nullopt, {false, "Cannot assign requested address"});
    LectureMessage lecture("Appel impossible : adresse locale indisponible");

    enum class Etape { montage, pave, message } etape = Etape::montage;
    std::string echec;
    const int code = programme.executer(
        script_page,
        [&](const Json& j) {
            lecteur.lire();
            switch (etape) {
                case Etape::montage:
                    if (j["monte"] != true || !lecteur.pret()) return false;
                    avec_compte_exterieur(programme);
                    etape = Etape::pave;
                    return false;
                case Etape::pave:
                    if (j["pave"] != true) {
                        programme.evaluer(script_onglet_appels);
                        return false;
                    }
                    lecture.preparer(programme);
                    if (touches("type --delay 40 0298123456") != 0 || touches("key Return") != 0)
                        echec = "xdotool";
                    etape = Etape::message;
                    return !echec.empty();
                case Etape::message:
                    return lecture(programme, lecteur, j);
            }
            return false;
        },
        std::chrono::seconds(90), "the failed call was not read in time");
    EXPECT_EQ(code, 0) << "étape " << static_cast<int>(etape);
    EXPECT_TRUE(echec.empty()) << echec;
    lecture.verifier(lecteur);
}

// Puts the keyboard on the held entry's button that takes the first call back.
constexpr const char* script_focus_reprendre = R"JS(
document.querySelector('.ecran-appel button[aria-label="Reprendre l\'appel avec Cabinet Test"]')?.focus();
)JS";

// A first call answered, the reader hears the keyboard land on its title "Appel de Cabinet Test"; a second
// call rings, F6 then Enter take it: the focus the reader hears then is the title of the call taken, by its
// own name, and never a title still named after the call just held. The held entry's button, in the tree,
// names whom it takes back; Enter on it, the reader hears the title of the call taken back.
TEST(LecteurFenetre, SecondAppelPrisLeTitreEntenduEstLAppelPris) {
    if (xdotool_absent()) GTEST_SKIP() << "xdotool absent";
    Banc banc("re.tarvenn.phone.essai.lecteur.double");
    auto& programme = *banc.programme;
    auto& lecteur = banc.lecteur;
    ASSERT_TRUE(programme.construire());
    const std::string premier = "1-8201@127.0.0.1", second = "1-8202@127.0.0.1";
    auto evenement_second = [&](const char* type) {
        auto e = essai::evenement_appel_entrant(second, type);
        e["peeruri"] = e["param"] = "sip:0298000000@127.0.0.1:5080";
        e["peerdisplayname"] = "Yann Kerbrat";
        return e;
    };

    enum class Etape {
        montage,
        premier,
        premier_entendu,
        double_appel,
        f6,
        entree,
        fin,
        arbre,
        reprendre,
        repris
    };
    Etape etape = Etape::montage;
    essai::AppelDecroche appel{premier};
    std::string echec, focus;
    std::size_t depuis_entree = 0;   // the reader's focus events before Enter on "Répondre"
    std::size_t fin_prise = 0;       // the reader's focus events once the second call's title was heard
    std::size_t depuis_reprise = 0;  // and before Enter on "Reprendre l'appel avec Cabinet Test"
    std::vector<std::string> boutons_reprendre;  // the tree's nodes naming the held entry's button
    int lectures = 0;
    const int code = programme.executer(
        script_page,
        [&](const Json& j) {
            lecteur.lire();
            focus = texte(j, "focus");
            switch (etape) {
                case Etape::montage:
                    if (j["monte"] != true || !lecteur.pret()) return false;
                    avec_compte_exterieur(programme);
                    etape = Etape::premier;
                    return false;
                case Etape::premier:
                    if (!appel(programme, focus, echec)) return !echec.empty();
                    etape = Etape::premier_entendu;
                    return false;
                case Etape::premier_entendu:
                    // The reader has heard the first call's title: it knows that heading by its name.
                    if (lecteur.focus().empty() || lecteur.focus().back().nom != "Appel de Cabinet Test")
                        return ++lectures > 50;
                    programme.factice().injecter_evenement(evenement_second("CALL_INCOMING"));
                    etape = Etape::double_appel;
                    return false;
                case Etape::double_appel:
                    if (texte(j, "bandeau").find("Yann Kerbrat") == std::string::npos) return false;
                    if (touches("key F6") != 0) echec = "xdotool F6";
                    etape = Etape::f6;
                    return !echec.empty();
                case Etape::f6:
                    if (focus != "button:Répondre") return false;
                    depuis_entree = lecteur.focus().size();
                    if (touches("key Return") != 0) echec = "xdotool Return";
                    etape = Etape::entree;
                    return !echec.empty();
                case Etape::entree:
                    if (essai::requetes_recues(programme.factice(), "accept") < 2) return false;
                    programme.factice().injecter_evenement(evenement_second("CALL_ESTABLISHED"));
                    etape = Etape::fin;
                    lectures = 0;
                    return false;
                case Etape::fin: {
                    // The page's keyboard on the title of the call taken, and the reader heard a heading
                    // since.
                    if (focus != "h1:Appel de Yann Kerbrat") return false;
                    const auto& f = lecteur.focus();
                    if (std::none_of(f.begin() + static_cast<std::ptrdiff_t>(depuis_entree), f.end(),
                                     [](const auto& x) { return x.role == "heading"; }) ||
                        ++lectures < 5)
                        return false;
                    fin_prise = f.size();
                    lecteur.oublier_arbre();
                    lecteur.demander_arbre();
                    etape = Etape::arbre;
                    return false;
                }
                case Etape::arbre:
                    if (!lecteur.arbre()) return false;
                    for (const auto& n :
                         essai::noeuds_disant(*lecteur.arbre(), "Reprendre l'appel avec Cabinet Test"))
                        boutons_reprendre.push_back(n);
                    programme.evaluer(script_focus_reprendre);
                    etape = Etape::reprendre;
                    return false;
                case Etape::reprendre:
                    if (focus != "button:Reprendre l'appel avec Cabinet Test") return false;
                    depuis_reprise = lecteur.focus().size();
                    if (touches("key Return") != 0) echec = "xdotool Return";
                    etape = Etape::repris;
                    lectures = 0;
                    return !echec.empty();
                case Etape::repris:
                    // The call taken back is live, the page's keyboard on its title, and the reader heard a
                    // heading since.
                    if (focus != "h1:Appel de Cabinet Test") return false;
                    for (std::size_t i = depuis_reprise; i < lecteur.focus().size(); ++i)
                        if (lecteur.focus()[i].role == "heading") return ++lectures >= 5;
                    return false;
            }
            return false;
        },
        std::chrono::seconds(90), "the second call was not taken from the keyboard in time");
    EXPECT_EQ(code, 0) << "étape " << static_cast<int>(etape) << ", clavier sur " << focus;
    EXPECT_TRUE(echec.empty()) << echec;
    const auto entendus = [&](std::size_t de, std::size_t a) {
        std::vector<std::string> v;
        for (std::size_t i = de; i < std::min(a, lecteur.focus().size()); ++i)
            v.push_back(lecteur.focus()[i].role + ":" + lecteur.focus()[i].nom);
        return v;
    };
    const auto pris = entendus(depuis_entree, fin_prise);
    ASSERT_FALSE(pris.empty());
    EXPECT_EQ(pris.back(), "heading:Appel de Yann Kerbrat") << testing::PrintToString(pris);
    for (const auto& e : pris)
        EXPECT_NE(e, "heading:Appel de Cabinet Test") << testing::PrintToString(pris);
    // The held entry's button is a button named after the call it takes back.
    EXPECT_TRUE(std::ranges::any_of(boutons_reprendre, [](const std::string& n) {
        return n.starts_with("push button: Reprendre l'appel avec Cabinet Test");
    })) << testing::PrintToString(boutons_reprendre);
    // Taken back: the last focus the reader heard is the title of the call now live, by its own name.
    const auto repris = entendus(depuis_reprise, lecteur.focus().size());
    ASSERT_FALSE(repris.empty());
    EXPECT_EQ(repris.back(), "heading:Appel de Cabinet Test") << testing::PrintToString(repris);
    for (const auto& e : repris)
        EXPECT_NE(e, "heading:Appel de Yann Kerbrat") << testing::PrintToString(repris);
}

// On a computer without sound: a call rings, the keyboard goes to "Décrocher" and Enter presses it. The card
// connects ("Connexion") until the engine refuses the answer for want of a sound server; the reader is then
// told why once, by the core's passing message, and nothing else tells it; the card rings again with the
// keyboard on it, and Escape from there refuses the call.
TEST(LecteurFenetre, SansSonLeClavierResteSurLaCarteEtEchapRefuse) {
    if (xdotool_absent()) GTEST_SKIP() << "xdotool absent";
    Banc banc("re.tarvenn.phone.essai.lecteur.sansson");
    auto& programme = *banc.programme;
    auto& lecteur = banc.lecteur;
    ASSERT_TRUE(programme.construire());
    // The engine's refusal comes a while after the answer, as the gateway's look at the sound server does.
    programme.factice().scripter("accept", std::nullopt,
                                 {false, std::string(moteur::raison_serveur_son_absent), std::chrono::milliseconds(1500)});
    const std::string refus =
        "Impossible de répondre à Cabinet Test : le serveur de son de l'ordinateur ne répond pas, ni micro ni "
        "haut-parleur. L'appel sonne encore : répondez quand le son sera revenu.";

    enum class Etape { montage, lu, sonnerie, bouton, reponse, refus, echap } etape = Etape::montage;
    std::string echec, focus, carte_connexion, apres_refus;
    const int code = programme.executer(
        script_page,
        [&](const Json& j) {
            lecteur.lire();
            focus = texte(j, "focus");
            switch (etape) {
                case Etape::montage:
                    if (!monte_sans_son(programme, lecteur, j)) return false;
                    etape = Etape::lu;
                    return false;
                case Etape::lu:
                    if (!lecteur.arbre()) return false;
                    programme.factice().injecter_evenement(essai::evenement_appel_entrant("1-8301@127.0.0.1"));
                    etape = Etape::sonnerie;
                    return false;
                case Etape::sonnerie:
                    if (!focus.starts_with("div:Appel entrant")) return false;
                    // Tab from the card reaches its buttons; the answer button is the last.
                    programme.evaluer(
                        "[...document.querySelectorAll('.surcouche-entrant button')].find((b) => "
                        "b.textContent.trim() === 'Décrocher')?.focus();");
                    etape = Etape::bouton;
                    return false;
                case Etape::bouton:
                    if (focus != "button:Décrocher") return false;
                    if (touches("key Return") != 0) echec = "xdotool Return";
                    etape = Etape::reponse;
                    return !echec.empty();
                case Etape::reponse:
                    if (texte(j, "carte").find("Connexion") == std::string::npos) return false;
                    carte_connexion = texte(j, "carte");
                    etape = Etape::refus;
                    return false;
                case Etape::refus:
                    // Refused: the message is heard, and the card rings again with the keyboard on it.
                    if (ajouts_disant(lecteur, refus, "polite") == 0 ||
                        texte(j, "carte").find("Connexion") != std::string::npos ||
                        !focus.starts_with("div:Appel entrant"))
                        return false;
                    apres_refus = texte(j, "carte");
                    if (touches("key Escape") != 0) echec = "xdotool Escape";
                    etape = Etape::echap;
                    return !echec.empty();
                case Etape::echap:
                    return essai::requetes_recues(programme.factice(), "hangup") > 0;
            }
            return false;
        },
        std::chrono::seconds(60), "Escape did not refuse the refused answer's ringing call in time");
    EXPECT_EQ(code, 0) << "étape " << static_cast<int>(etape) << ", clavier sur " << focus;
    EXPECT_TRUE(echec.empty()) << echec;
    EXPECT_EQ(essai::requetes_recues(programme.factice(), "accept"), 1);
    EXPECT_EQ(essai::requetes_recues(programme.factice(), "hangup"), 1);
    // While the answer was on its way the card said so, and only that; rung again, it offers the answer.
    EXPECT_EQ(carte_connexion.find("micro"), std::string::npos) << carte_connexion;
    EXPECT_NE(apres_refus.find("Décrocher"), std::string::npos) << apres_refus;
    // One text for the refusal, told once: the core's, from the passing message's region.
    std::vector<std::string> entendu;
    for (const auto& c : lecteur.changements())
        entendu.push_back(c.type + " · " + c.live + " · " + c.role + " · " + c.texte);
    EXPECT_EQ(ajouts_disant(lecteur, refus, "polite"), 1) << testing::PrintToString(entendu);
    for (const char* live : {"polite", "assertive"}) {
        EXPECT_EQ(ajouts_disant(lecteur, "Impossible de répondre", live), live == std::string("polite") ? 1 : 0);
        EXPECT_EQ(ajouts_disant(lecteur, "Connexion bloquée", live), 0);
    }
    ASSERT_FALSE(lecteur.focus().empty());
    EXPECT_EQ(lecteur.focus().back().role, "dialog");
}

}  // namespace
}  // namespace tarvenn::interface
