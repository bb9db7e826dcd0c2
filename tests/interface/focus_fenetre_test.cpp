// The keyboard in the real window, keys sent by the X server: the welcome's tour goes on with Enter and a
// door opened with Enter puts the keyboard in its number field, where the digits typed next land; a call
// ringing on the calls tab with an empty pad is answered with Enter, and the call screen then has the
// keyboard on its title; on a French keyboard, Alt with the key labelled M brings the keyboard back to a
// thread's message field, and Alt with the key at the US M's place (labelled ",") does not; a second call
// ringing during a call is answered with F6 then Enter, and the keyboard lands on the title of the call
// taken; on a computer without sound, a call answered with Enter and refused rings again with the keyboard on
// its card, where Enter answers again.
#include "coeur/operations_coeur.h"
#include "fenetre_programme.h"
#include "moteur/fermeture_appel.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarvenn::interface {
namespace {

using commun::Json;
using essai::FenetreProgramme;
using essai::touches;

// What has the keyboard ("body" when nothing has), the welcome's step, the number field, the incoming card.
constexpr const char* script_focus = R"JS(
(() => {
  const a = document.activeElement;
  const porte = document.querySelector('.porte.accueil');
  const etape = !porte ? null : porte.querySelector('.bienvenue') ? 'bienvenue'
    : porte.querySelector('.parcours') ? porte.querySelector('.parcours .surtitre')?.textContent ?? '?'
    : porte.querySelector('.actions-accueil') ? 'portes' : '?';
  return JSON.stringify({
    monte: !!document.querySelector('.coquille, .page-verrou'),
    etape,
    focus: !a || a === document.body ? 'body'
      : `${a.tagName.toLowerCase()}:${(a.getAttribute('aria-label') ?? a.textContent ?? '').replace(/\s+/g, ' ').trim()}`,
    mobile: document.querySelector('#mobile-acces')?.value ?? null,
    pave: !!document.querySelector('.colonne-centre form.clavier'),
    carte: !!document.querySelector('[role="dialog"][aria-label="Appel entrant"]'),
  });
})()
)JS";


std::string texte(const Json& j, const char* cle) {
    return j[cle].is_string() ? j[cle].get<std::string>() : std::string();
}

TEST(FocusFenetre, AccueilAuClavierJusquAuNumero) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool absent";
    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.focus.accueil";
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());

    // Each step: the welcome's state awaited, then the keys sent.
    struct Pas {
        std::string etape;
        std::string cle;
    };
    const std::vector<Pas> pas = {{"bienvenue", "key Return"},
                                  {"Écran 1 sur 3", "key Return"},
                                  {"Écran 2 sur 3", "key Return"},
                                  {"Écran 3 sur 3", "key Return"},
                                  {"portes", "key Return"}};
    std::size_t i = 0;
    bool tape = false;
    std::vector<std::string> vus;  // what had the keyboard at each step
    std::string echec, mobile, focus;
    const int code = programme.executer(
        script_focus,
        [&](const Json& j) {
            focus = texte(j, "focus");
            if (i < pas.size()) {
                if (texte(j, "etape") != pas[i].etape || focus == "body") return false;
                vus.push_back(pas[i].etape + " → " + focus);
                if (touches(pas[i].cle) != 0) echec = "xdotool " + pas[i].cle;
                ++i;
                return !echec.empty();
            }
            // The door "Créer un compte" opened: the number field has the keyboard, the digits go there.
            if (!j["mobile"].is_string()) return false;
            if (!tape) {
                if (focus != "input:") return false;
                if (touches("type --delay 40 0612345678") != 0) echec = "xdotool type";
                tape = true;
                return !echec.empty();
            }
            mobile = texte(j, "mobile");
            return mobile.find("0612345678") != std::string::npos;
        },
        std::chrono::seconds(60), "the welcome did not reach the number field in time");
    EXPECT_EQ(code, 0) << "pas " << i << ", clavier sur " << focus;
    EXPECT_TRUE(echec.empty()) << echec;
    // Through the tour the keyboard stays on "Suivant"; on the doors it is on the first one.
    ASSERT_EQ(vus.size(), pas.size());
    EXPECT_EQ(vus[1], "Écran 1 sur 3 → button:Suivant");
    EXPECT_EQ(vus[3], "Écran 3 sur 3 → button:Suivant");
    EXPECT_TRUE(vus[4].starts_with("portes → button:")) << vus[4];
    EXPECT_NE(mobile.find("0612345678"), std::string::npos) << mobile;
}

constexpr const char* script_onglet_appels = R"JS(
[...document.querySelectorAll('.rail .onglet')].find((b) => b.textContent.trim().startsWith('Appels'))?.focus();
)JS";

TEST(FocusFenetre, AppelDecrocheParEntreeDepuisLOngletAppels) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool absent";
    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.focus.appel";
    options.moteur_factice = true;
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());

    enum class Etape { montage, onglet, sonnerie, reponse, etabli } etape = Etape::montage;
    std::string echec, focus, sur_la_carte;
    int accept = 0;  // the engine's `accept` received when the call was answered
    const int code = programme.executer(
        script_focus,
        [&](const Json& j) {
            focus = texte(j, "focus");
            switch (etape) {
                case Etape::montage:
                    if (j["monte"] != true) return false;
                    avec_compte_exterieur(programme);
                    etape = Etape::onglet;
                    return false;
                case Etape::onglet:
                    // The calls tab chosen with Enter on its button: the empty pad shows.
                    if (j["pave"] != true) {
                        programme.evaluer(script_onglet_appels);
                        if (focus.starts_with("button:Appels") && touches("key Return") != 0)
                            echec = "xdotool";
                        return !echec.empty();
                    }
                    programme.factice().injecter_evenement(
                        essai::evenement_appel_entrant("1-5577@127.0.0.1"));
                    etape = Etape::sonnerie;
                    return false;
                case Etape::sonnerie:
                    if (!focus.starts_with("div:Appel entrant")) return false;
                    sur_la_carte = focus;
                    if (touches("key Return") != 0) echec = "xdotool Return";
                    etape = Etape::reponse;
                    return !echec.empty();
                case Etape::reponse:
                    accept = essai::requetes_recues(programme.factice(), "accept");
                    if (accept == 0) return false;
                    programme.factice().injecter_evenement(
                        essai::evenement_appel_entrant("1-5577@127.0.0.1", "CALL_ESTABLISHED"));
                    etape = Etape::etabli;
                    return false;
                case Etape::etabli:
                    return focus.starts_with("h1:");
            }
            return false;
        },
        std::chrono::seconds(60), "the call was not answered from the keyboard in time");
    EXPECT_EQ(code, 0) << "étape " << static_cast<int>(etape) << ", clavier sur " << focus;
    EXPECT_TRUE(echec.empty()) << echec;
    EXPECT_FALSE(sur_la_carte.empty());
    EXPECT_EQ(accept, 1);
    EXPECT_EQ(focus, "h1:Appel de Cabinet Test");
}

// What has the keyboard and whether a thread's message field is shown.
constexpr const char* script_composeur = R"JS(
(() => {
  const a = document.activeElement;
  return JSON.stringify({
    monte: !!document.querySelector('.coquille'),
    champ: !!document.querySelector('.ecran-fil [aria-label="Message"]'),
    focus: !a || a === document.body ? 'body' : `${a.tagName.toLowerCase()}:${a.getAttribute('aria-label') ?? ''}`,
  });
})()
)JS";

constexpr const char* script_notes = R"JS(
[...document.querySelectorAll('button, [role="option"]')].find((b) => b.textContent.includes('Notes à moi'))?.click();
)JS";

// The keyboard of this display set to French for the case, and back to US after it.
struct DispositionFrancaise {
    bool active = std::system("setxkbmap fr") == 0;
    ~DispositionFrancaise() {
        if (active) (void)std::system("setxkbmap us");
    }
};

TEST(FocusFenetre, AltMSurUnClavierFrancais) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool absent";
    DispositionFrancaise fr;
    ASSERT_TRUE(fr.active) << "setxkbmap fr";
    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.focus.azerty";
    options.moteur_factice = true;
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());

    enum class Etape { montage, fil, ailleurs, virgule, hors_du_champ, lettre } etape = Etape::montage;
    std::string echec, focus, apres_virgule;
    bool recherche = false;  // Ctrl+K sent
    int attente = 0;         // readings since Alt with "," was sent
    const int code = programme.executer(
        script_composeur,
        [&](const Json& j) {
            focus = texte(j, "focus");
            switch (etape) {
                case Etape::montage:
                    if (j["monte"] != true) return false;
                    avec_compte_exterieur(programme);
                    etape = Etape::fil;
                    return false;
                case Etape::fil:
                    // The thread "Notes à moi", chosen in the search that Ctrl+K opens.
                    if (j["champ"] != true) {
                        if (!recherche && touches("key ctrl+k") != 0) echec = "xdotool ctrl+k";
                        recherche = true;
                        programme.evaluer(script_notes);
                        return !echec.empty();
                    }
                    programme.evaluer("document.activeElement?.blur()");
                    etape = Etape::ailleurs;
                    return false;
                case Etape::ailleurs:
                    if (focus.ends_with(":Message")) return false;
                    if (touches("key alt+comma") != 0) echec = "xdotool alt+comma";
                    etape = Etape::virgule;
                    return !echec.empty();
                case Etape::virgule:
                    // A few readings for the page to act on it, if it were to.
                    if (++attente < 3) return false;
                    apres_virgule = focus;
                    programme.evaluer("document.activeElement?.blur()");
                    etape = Etape::hors_du_champ;
                    return false;
                case Etape::hors_du_champ:
                    if (focus.ends_with(":Message")) return false;
                    if (touches("key alt+m") != 0) echec = "xdotool alt+m";
                    etape = Etape::lettre;
                    return !echec.empty();
                case Etape::lettre:
                    return focus.ends_with(":Message");
            }
            return false;
        },
        std::chrono::seconds(60), "Alt+M did not bring the keyboard to the message field in time");
    EXPECT_EQ(code, 0) << "étape " << static_cast<int>(etape) << ", clavier sur " << focus;
    EXPECT_TRUE(echec.empty()) << echec;
    EXPECT_FALSE(apres_virgule.ends_with(":Message")) << apres_virgule;
    EXPECT_TRUE(focus.ends_with(":Message")) << focus;
}

// What has the keyboard, the second call's banner, the incoming card's text, and every element that took the
// keyboard since `script_suivre_focus` ran.
constexpr const char* script_double_appel = R"JS(
(() => {
  const nom = (el) => `${el.tagName.toLowerCase()}:${(el.getAttribute('aria-label') ?? el.textContent ?? '').replace(/\s+/g, ' ').trim()}`;
  const a = document.activeElement;
  const bandeau = document.querySelector('.bandeau-double-appel');
  const carte = document.querySelector('[role="dialog"][aria-label="Appel entrant"]');
  return JSON.stringify({
    monte: !!document.querySelector('.coquille'),
    focus: !a || a === document.body ? 'body' : nom(a),
    dansLeBandeau: !!(bandeau && bandeau.contains(a)),
    bandeau: bandeau ? bandeau.textContent : null,
    carte: carte ? carte.textContent : null,
    message: document.querySelector('.message-passant')?.textContent ?? null,
    sansSon: [...document.querySelectorAll('[role="status"]')].some((s) => s.textContent.includes('Pas de son sur cet ordinateur')),
    vus: window.__essaiFocusVus ?? [],
  });
})()
)JS";

constexpr const char* script_suivre_focus = R"JS(
window.__essaiFocusVus = [];
document.addEventListener('focusin', (e) => {
  const el = e.target;
  window.__essaiFocusVus.push(`${el.tagName.toLowerCase()}:${(el.getAttribute('aria-label') ?? el.textContent ?? '').replace(/\s+/g, ' ').trim()}`);
});
)JS";

// The fake engine's word of a call from Yann Kerbrat (0298000000) ringing on the outside account, under `id`.
Json evenement_second_appel(const std::string& id, const char* type = "CALL_INCOMING") {
    auto e = essai::evenement_appel_entrant(id, type);
    e["peeruri"] = e["param"] = "sip:0298000000@127.0.0.1:5080";
    e["peerdisplayname"] = "Yann Kerbrat";
    return e;
}

TEST(FocusFenetre, SecondAppelPrisParF6PuisEntree) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool absent";
    DispositionFrancaise fr;
    ASSERT_TRUE(fr.active) << "setxkbmap fr";
    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.focus.double";
    options.moteur_factice = true;
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());

    const std::string premier = "1-7001@127.0.0.1", second = "1-7002@127.0.0.1";
    enum class Etape { montage, sonnerie, reponse, premier_etabli, double_appel, f6, entree, second_etabli };
    Etape etape = Etape::montage;
    std::string echec, focus, apres_f6;
    std::vector<std::string> vus;
    const int code = programme.executer(
        script_double_appel,
        [&](const Json& j) {
            focus = texte(j, "focus");
            switch (etape) {
                case Etape::montage:
                    if (j["monte"] != true) return false;
                    avec_compte_exterieur(programme);
                    programme.factice().injecter_evenement(essai::evenement_appel_entrant(premier));
                    etape = Etape::sonnerie;
                    return false;
                case Etape::sonnerie:
                    if (!focus.starts_with("div:Appel entrant")) return false;
                    if (touches("key Return") != 0) echec = "xdotool Return";
                    etape = Etape::reponse;
                    return !echec.empty();
                case Etape::reponse:
                    if (essai::requetes_recues(programme.factice(), "accept") == 0) return false;
                    programme.factice().injecter_evenement(
                        essai::evenement_appel_entrant(premier, "CALL_ESTABLISHED"));
                    etape = Etape::premier_etabli;
                    return false;
                case Etape::premier_etabli:
                    // The first call's screen has the keyboard on its title; the second call rings.
                    if (focus != "h1:Appel de Cabinet Test") return false;
                    programme.factice().injecter_evenement(evenement_second_appel(second));
                    etape = Etape::double_appel;
                    return false;
                case Etape::double_appel:
                    if (texte(j, "bandeau").find("Yann Kerbrat") == std::string::npos) return false;
                    programme.evaluer(script_suivre_focus);
                    if (touches("key F6") != 0) echec = "xdotool F6";
                    etape = Etape::f6;
                    return !echec.empty();
                case Etape::f6:
                    if (j["dansLeBandeau"] != true) return false;
                    apres_f6 = focus;
                    if (touches("key Return") != 0) echec = "xdotool Return";
                    etape = Etape::entree;
                    return !echec.empty();
                case Etape::entree:
                    // Refused instead of answered: nothing more to wait for.
                    if (essai::requetes_recues(programme.factice(), "hangup") > 0) return true;
                    if (essai::requetes_recues(programme.factice(), "accept") < 2) return false;
                    programme.factice().injecter_evenement(
                        evenement_second_appel(second, "CALL_ESTABLISHED"));
                    etape = Etape::second_etabli;
                    return false;
                case Etape::second_etabli:
                    if (!focus.starts_with("h1:")) return false;
                    vus = j["vus"].get<std::vector<std::string>>();
                    return true;
            }
            return false;
        },
        std::chrono::seconds(90), "the second call was not taken from the keyboard in time");
    EXPECT_EQ(code, 0) << "étape " << static_cast<int>(etape) << ", clavier sur " << focus;
    EXPECT_TRUE(echec.empty()) << echec;
    EXPECT_EQ(apres_f6, "button:Répondre");
    EXPECT_EQ(essai::requetes_recues(programme.factice(), "hangup"), 0);
    EXPECT_EQ(focus, "h1:Appel de Yann Kerbrat");
    // From "Répondre" on, the keyboard never rested on a title naming the call just held.
    for (const auto& v : vus)
        EXPECT_NE(v, "h1:Appel de Cabinet Test") << "clavier posé sur l'appel mis en attente";
}

// On a computer without sound, a call answered with Enter on its card is refused by the engine: the core's
// message tells why, the card rings again with the keyboard on it, and Enter answers again from there, as
// once the sound is back.
TEST(FocusFenetre, SansSonUnAppelDecrocheParEntreeSonneEncore) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool absent";
    DispositionFrancaise fr;
    ASSERT_TRUE(fr.active) << "setxkbmap fr";
    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.focus.sansson";
    options.moteur_factice = true;
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());
    programme.factice().scripter("accept", std::nullopt, {false, std::string(moteur::raison_serveur_son_absent)});
    const std::string refus = "Impossible de répondre à Cabinet Test : le serveur de son de l'ordinateur ne répond pas";

    enum class Etape { montage, sans_son, sonnerie, refus, encore } etape = Etape::montage;
    std::string echec, focus, carte, message;
    const int code = programme.executer(
        script_double_appel,
        [&](const Json& j) {
            focus = texte(j, "focus");
            carte = texte(j, "carte");
            message = texte(j, "message");
            switch (etape) {
                case Etape::montage:
                    if (j["monte"] != true) return false;
                    avec_compte_exterieur(programme);
                    // The sound server lists nothing: no microphone, no loudspeaker.
                    coeur::noter_peripheriques(*programme.coeur, {});
                    coeur::publier_etat(*programme.coeur);
                    etape = Etape::sans_son;
                    return false;
                case Etape::sans_son:
                    if (j["sansSon"] != true) return false;
                    programme.factice().injecter_evenement(
                        essai::evenement_appel_entrant("1-7101@127.0.0.1"));
                    etape = Etape::sonnerie;
                    return false;
                case Etape::sonnerie:
                    if (!focus.starts_with("div:Appel entrant")) return false;
                    if (touches("key Return") != 0) echec = "xdotool Return";
                    etape = Etape::refus;
                    return !echec.empty();
                case Etape::refus:
                    // Refused: told by the core's message; the card rings, keyboard on it, nothing connecting.
                    if (essai::requetes_recues(programme.factice(), "accept") == 0 ||
                        message.find(refus) == std::string::npos || carte.find("Connexion") != std::string::npos ||
                        !focus.starts_with("div:Appel entrant"))
                        return false;
                    if (touches("key Return") != 0) echec = "xdotool Return";
                    etape = Etape::encore;
                    return !echec.empty();
                case Etape::encore:
                    return essai::requetes_recues(programme.factice(), "accept") >= 2;
            }
            return false;
        },
        std::chrono::seconds(60), "the refused answer's call did not ring again with the keyboard in time");
    EXPECT_EQ(code, 0) << "étape " << static_cast<int>(etape) << ", clavier sur " << focus << ", carte : " << carte
                       << ", message : " << message;
    EXPECT_TRUE(echec.empty()) << echec;
    EXPECT_EQ(essai::requetes_recues(programme.factice(), "accept"), 2);
    EXPECT_EQ(essai::requetes_recues(programme.factice(), "hangup"), 0);
}

}  // namespace
}  // namespace tarvenn::interface
