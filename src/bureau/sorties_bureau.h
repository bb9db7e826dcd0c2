// What the shell's features do to the desktop around the program (windows, page events, tray tick, launcher
// badge, end of the run): the GTK application implements it, a run without windows has the inert one below,
// tests give a recording one.
#pragma once

#include "cadre/porte_commandes.h"

#include <cstdint>
#include <expected>
#include <string>

namespace tarvenn::bureau {

class SortiesBureau {
  public:
    virtual ~SortiesBureau() = default;

    // Un-minimises, shows and focuses the window "main" when it exists; errors are ignored.
    virtual void montrer_principale() = 0;
    virtual void cacher_principale() = 0;
    // Emits an event to the pages of "main" and "mini"; failures are ignored.
    virtual void emettre(const std::string& nom, const commun::Json& donnees) = 0;
    // Ends the run with that status (the exit steps follow).
    virtual void quitter(int code) = 0;

    // The small call window "mini".
    virtual bool mini_existe() = 0;
    virtual void montrer_mini() = 0;
    // Creates it; the error is the framework's text.
    virtual std::expected<void, std::string> creer_mini(bool toujours_dessus) = 0;
    virtual void fermer_mini() = 0;
    // Keeps it above the other windows, or not, when it exists.
    virtual void mini_au_dessus(bool dessus) = 0;

    // Whether the application has any window at all.
    virtual bool une_fenetre() = 0;
    // The launcher's count: shown when not 0, removed at 0.
    virtual void pastille(std::uint32_t nombre) = 0;
    // The tray's "Ne pas déranger" tick, set without running its handler.
    virtual void cocher_ne_pas_deranger(bool actif) = 0;
};

// The launcher's count sent on the session bus (Unity launcher-entry signal), whatever the windows.
void signaler_pastille_lanceur(std::uint32_t nombre);

// The outputs of a run without windows (banc): no window exists and none can be made, events and quitting
// reach nothing, only the launcher's count still leaves on the session bus.
class SortiesSansFenetres final : public SortiesBureau {
  public:
    void montrer_principale() override {}
    void cacher_principale() override {}
    void emettre(const std::string&, const commun::Json&) override {}
    void quitter(int) override {}
    bool mini_existe() override { return false; }
    void montrer_mini() override {}
    std::expected<void, std::string> creer_mini(bool) override {
        return std::unexpected(std::string("application non démarrée"));
    }
    void fermer_mini() override {}
    void mini_au_dessus(bool) override {}
    bool une_fenetre() override { return false; }
    void pastille(std::uint32_t nombre) override { signaler_pastille_lanceur(nombre); }
    void cocher_ne_pas_deranger(bool) override {}
};

}  // namespace tarvenn::bureau
