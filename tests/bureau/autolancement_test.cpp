// Start at login as the settings drive it, on the session's real autostart entry in a temporary
// configuration folder.
#include "bureau/autolancement.h"
#include "banc_bureau.h"
#include "bureau/commandes_reglages.h"
#include "bureau/systeme_reglages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tarvenn::bureau {
namespace {

TEST(DemarrageSession, SuitLeReglage) {
    fakes::DossierTemporaire config;
    const auto dossier = config.chemin() / "autostart";
    const auto entree = dossier / nom_entree_autolancement;
    essai::BancBureau banc([&](ServicesBureau& s) {
        s.autolancement_actif = [dossier] { return autolancement_actif(dossier); };
        s.regler_autolancement = [dossier](bool actif) {
            return regler_autolancement(dossier, actif, "/usr/bin/tarvenn-phone");
        };
    });
    // At start the entry is aligned even though nothing changed.
    appliquer_reglages_systeme(*banc.bureau, nullptr, reglages_par_defaut());
    std::ifstream f(entree);
    const std::string contenu(std::istreambuf_iterator<char>(f), {});
    EXPECT_NE(contenu.find("Exec=\"/usr/bin/tarvenn-phone\" --minimise\n"), std::string::npos) << contenu;

    EXPECT_FALSE(modifier_reglages(banc.bureau, *banc.c, {{"demarrerAvecWindows", false}}));
    EXPECT_FALSE(std::filesystem::exists(entree));
    // Removed behind the program's back: a change of another member leaves it so.
    EXPECT_FALSE(modifier_reglages(banc.bureau, *banc.c, {{"demarrerAvecWindows", true}}));
    EXPECT_TRUE(std::filesystem::exists(entree));
    std::filesystem::remove(entree);
    EXPECT_FALSE(modifier_reglages(banc.bureau, *banc.c, {{"doubleAppel", false}}));
    EXPECT_FALSE(std::filesystem::exists(entree));
}

}  // namespace
}  // namespace tarvenn::bureau
