// Start at login as the settings drive it, on the session's real autostart entry in a temporary
// configuration folder.
#include "bureau/autolancement.h"
#include "banc_bureau.h"
#include "bureau/commandes_reglages.h"
#include "bureau/systeme_reglages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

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

// The entry is written away from the thread that changes the settings (the window's, here the test's), and
// its writes are held back until every change has been answered. Alignments run each on a thread of its
// own, so they may start in any order; the entry still ends on the last change.
TEST(DemarrageSession, EcritAilleursEtFinitSurLeDernierChangement) {
    fakes::DossierTemporaire config;
    const auto dossier = config.chemin() / "autostart";
    const auto entree = dossier / nom_entree_autolancement;
    std::promise<void> lacher;
    const std::shared_future<void> lache = lacher.get_future().share();
    std::mutex verrou;
    std::vector<std::thread::id> ecrivains;
    std::vector<std::thread> fils;
    essai::BancBureau banc([&](ServicesBureau& s) {
        s.autolancement_actif = [dossier] { return autolancement_actif(dossier); };
        s.regler_autolancement = [&, dossier](bool actif) {
            // Bounded, so that a write made in the changing thread fails the test instead of hanging it.
            lache.wait_for(std::chrono::seconds(5));
            {
                std::lock_guard garde(verrou);
                ecrivains.push_back(std::this_thread::get_id());
            }
            return regler_autolancement(dossier, actif, "/usr/bin/tarvenn-phone");
        };
        s.hors_thread_principal = [&](std::function<void()> travail) {
            std::lock_guard garde(verrou);
            fils.emplace_back(std::move(travail));
        };
    });
    const auto attendre_les_fils = [&] {
        std::vector<std::thread> finis;
        {
            std::lock_guard garde(verrou);
            finis = std::exchange(fils, {});
        }
        for (auto& f : finis)
            f.join();
    };

    // Start-up asks for the entry (on by default); its write is held while the changes come in.
    appliquer_reglages_systeme(*banc.bureau, nullptr, reglages_par_defaut());
    for (const bool voulu : {false, true, false, true, false})
        EXPECT_FALSE(modifier_reglages(banc.bureau, *banc.c, {{"demarrerAvecWindows", voulu}}));
    lacher.set_value();
    attendre_les_fils();
    EXPECT_FALSE(std::filesystem::exists(entree));

    for (const bool voulu : {true, false, true})
        EXPECT_FALSE(modifier_reglages(banc.bureau, *banc.c, {{"demarrerAvecWindows", voulu}}));
    attendre_les_fils();
    EXPECT_TRUE(std::filesystem::exists(entree));

    std::lock_guard garde(verrou);
    EXPECT_FALSE(ecrivains.empty());
    for (const auto& id : ecrivains)
        EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace tarvenn::bureau
