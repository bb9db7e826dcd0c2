// A switch account typed in the settings screen of the real window reaches the native side: the program's
// start-up preparation (dispatcher, phone core, desktop host on the window) with the scripted fake engine;
// the page opens the settings, types the account in "Compte du standard" and saves it; the account comes back
// in the next snapshot (shown in the status card) and is in the vault. The station's lines are then read
// from the switch, which this run does not have: the reading's failure is told as a reading, with a retry,
// never as a choice the user did not make.
#include "fenetre_programme.h"
#include "supervision/comptes.h"

#include <gtest/gtest.h>

namespace tarvenn::interface {
namespace {

using namespace std::chrono_literals;
using commun::Json;
using essai::FenetreProgramme;

// One step of a user's path per reading (every 200 ms): open the settings with Ctrl+",", open "Poste et
// standard" (an unpaired station opens its reception section at once), unfold the manual account form, type
// the account, then save it. Typing and saving fall on separate readings so that the form has taken the
// typed values before it is sent. Each reading returns the status card and the form's message; the run ends
// once both the command's answer and the account read back from the snapshot are shown.
constexpr const char* script_parcours = R"JS(
(() => {
  const bouton = (t) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith(t));
  const carte = document.querySelector('[aria-label="Standard du cabinet"]');
  const form = document.querySelector('form[aria-label="Compte du standard"]');
  const message = form?.querySelector('.message-reglage')?.textContent ?? null;
  const lignes = document.querySelector('[aria-label="Mes lignes"]')?.textContent ?? null;
  const releve = (etape) => JSON.stringify({ etape, carte: carte ? carte.textContent : null, message, lignes });
  if (window.__essaiEnvoye) return releve('envoye');
  if (form && window.__essaiSaisi) {
    form.querySelector('button[type="submit"]').click();
    window.__essaiEnvoye = true;
    return releve('envoi');
  }
  if (form) {
    const saisir = (libelle, valeur) => {
      const champ = [...form.querySelectorAll('label')].find((l) => l.textContent.startsWith(libelle)).querySelector('input');
      champ.value = valeur;
      champ.dispatchEvent(new Event('input', { bubbles: true }));
    };
    saisir('Serveur du standard', '127.0.0.1:5070');
    saisir('Identifiant', '204');
    saisir('Mot de passe', 'secret-essai');
    window.__essaiSaisi = true;
    return releve('saisie');
  }
  const main = bouton('Saisir le compte à la main');
  if (main) { main.click(); return releve('formulaire'); }
  const poste = bouton('Poste et standard');
  if (poste) { poste.click(); return releve('poste'); }
  if (document.querySelector('.coquille')) {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true, bubbles: true }));
    return releve('parametres');
  }
  return releve('montage');
})()
)JS";

TEST(ReglagesFenetre, CompteStandardSaisiAtteintLeCoeur) {
    essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.essai.reglages";
    options.moteur_factice = true;
    FenetreProgramme programme(std::move(options));
    ASSERT_TRUE(programme.construire());

    std::string carte;    // the status card once it shows the account read back from the snapshot
    std::string message;  // the form's message, if any
    std::string etape;    // the last step seen (for a failure's report)
    std::string lignes;   // "Mes lignes" once its reading ended
    const int code = programme.executer(
        script_parcours,
        [&](const Json& j) {
            etape = j.value("etape", "");
            if (j["message"].is_string()) message = j["message"].get<std::string>();
            if (etape == "envoye" && !message.empty() && j["carte"].is_string() &&
                j["carte"].get<std::string>().find("204@127.0.0.1:5070") != std::string::npos)
                carte = j["carte"].get<std::string>();
            if (!carte.empty() && j["lignes"].is_string() &&
                j["lignes"].get<std::string>().find("Lecture des lignes") == std::string::npos) {
                lignes = j["lignes"].get<std::string>();
                return true;
            }
            return false;
        },
        std::chrono::seconds(60), "the account did not come back through the snapshot in time");
    EXPECT_EQ(code, 0) << "last step: " << etape << ", message: " << message;

    // The page read the account back from the native snapshot, and the vault holds it as typed.
    EXPECT_NE(carte.find("204@127.0.0.1:5070"), std::string::npos) << carte;
    EXPECT_EQ(message, "Standard enregistré dans le coffre de ce poste.");
    EXPECT_EQ(lignes.find("votre choix"), std::string::npos) << lignes;
    EXPECT_NE(lignes.find("Réessayer"), std::string::npos) << lignes;
    ASSERT_TRUE(programme.coffre);
    const auto lu = supervision::charger_compte_standard(*programme.coffre);
    ASSERT_TRUE(lu.has_value());
    EXPECT_EQ(lu->serveur, "127.0.0.1:5070");
    EXPECT_EQ(lu->utilisateur, "204");
    EXPECT_EQ(lu->motDePasse, "secret-essai");
}

}  // namespace
}  // namespace tarvenn::interface
