// A switch account typed in the settings screen of the real window reaches the native side: the program's
// start-up preparation (dispatcher, phone core, desktop host on the window) with the scripted fake engine;
// the page opens the settings, types the account in "Compte du standard" and saves it; the account comes back
// in the next snapshot (shown in the status card) and is in the vault. The station's lines are then read
// from the switch, which this run does not have: the reading's failure is told as a reading, with a retry,
// never as a choice the user did not make.
#include "fenetre_programme.h"
#include "parcours_compte_standard.h"
#include "supervision/comptes.h"

#include <gtest/gtest.h>

namespace tarvenn::interface {
namespace {

using namespace std::chrono_literals;
using commun::Json;
using essai::FenetreProgramme;

// One step of a user's path per reading (every 200 ms): the settings path to the switch account
// (parcours_compte_standard.h). Each reading returns the status card and the form's message; the run ends once
// both the command's answer and the account read back from the snapshot are shown.
const std::string script_parcours = essai::script_parcours_compte_standard(R"JS(
    const carte = document.querySelector('[aria-label="Standard du cabinet"]');
    return JSON.stringify({
      etape,
      carte: carte ? carte.textContent : null,
      message: form?.querySelector('.message-reglage')?.textContent ?? null,
      lignes: document.querySelector('[aria-label="Mes lignes"]')?.textContent ?? null,
    });)JS");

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
        script_parcours.c_str(),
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
