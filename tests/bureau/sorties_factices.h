// A recording stand-in for the desktop around the program: every window, event, badge and tray change is
// written down as one line, in order.
#pragma once

#include "bureau/sorties_bureau.h"

#include <mutex>
#include <string>
#include <vector>

namespace tarvenn::bureau::essai {

class SortiesEnregistrees final : public SortiesBureau {
  public:
    // Every override that leaves a trace goes through noter, which takes the lock itself, so none
    // of them may hold verrou_ when calling it.
    void montrer_principale() override { noter("montrer main"); }
    void cacher_principale() override { noter("cacher main"); }
    void emettre(const std::string& nom, const commun::Json& donnees) override {
        noter(nom + " " + donnees.dump());
    }
    void quitter(int code) override { noter("quitter " + std::to_string(code)); }
    bool mini_existe() override { return mini; }
    void montrer_mini() override { noter("montrer mini"); }
    // A non-empty erreur_mini makes creation fail before anything is recorded and leaves mini
    // unchanged. Otherwise mini becomes true, and creer_mini(true) adds "creer mini dessus".
    std::expected<void, std::string> creer_mini(bool dessus) override {
        if (!erreur_mini.empty()) return std::unexpected(erreur_mini);
        mini = true;
        noter(std::string("creer mini ") + (dessus ? "dessus" : "normale"));
        return {};
    }
    // Closing without a mini window writes nothing, so two calls in a row leave a single "fermer
    // mini".
    void fermer_mini() override {
        if (mini) noter("fermer mini");
        mini = false;
    }
    void mini_au_dessus(bool dessus) override {
        if (mini) noter(std::string("mini dessus ") + (dessus ? "oui" : "non"));
    }
    bool une_fenetre() override { return fenetres; }
    void pastille(std::uint32_t nombre) override { noter("pastille " + std::to_string(nombre)); }
    void cocher_ne_pas_deranger(bool actif) override { noter(std::string("npd ") + (actif ? "oui" : "non")); }

    // Hands over the lines so far and leaves the list empty in one step under the lock, so a line
    // noted from another thread lands in this batch or the next, never in both.
    std::vector<std::string> prendre() {
        std::lock_guard garde(verrou_);
        return std::exchange(lignes_, {});
    }

    bool mini = false;
    bool fenetres = true;
    std::string erreur_mini;

  private:
    void noter(std::string ligne) {
        std::lock_guard garde(verrou_);
        lignes_.push_back(std::move(ligne));
    }
    std::mutex verrou_;
    std::vector<std::string> lignes_;
};

}  // namespace tarvenn::bureau::essai
