// The desktop outputs on the GTK application: "main" and "mini", page events, the launcher badge (Unity
// launcher-entry D-Bus signal), the tray's tick and quitting; attached at setup, detached at exit.
#pragma once

#include "bureau/sorties_bureau.h"
#include "cadre/application.h"

#include <functional>
#include <mutex>

namespace tarvenn::bureau {

inline constexpr const char* titre_mini = "Tarvenn Phone — appel en cours";

class SortiesApplication final : public SortiesBureau {
  public:
    void attacher(cadre::Application* application);
    // How the tray's "Ne pas déranger" item is ticked without running its handler.
    void definir_coche(std::function<void(bool)> cocher);

    void montrer_principale() override;
    void cacher_principale() override;
    void emettre(const std::string& nom, const commun::Json& donnees) override;
    void quitter(int code) override;
    bool mini_existe() override;
    void montrer_mini() override;
    std::expected<void, std::string> creer_mini(bool toujours_dessus) override;
    void fermer_mini() override;
    void mini_au_dessus(bool dessus) override;
    bool une_fenetre() override;
    void pastille(std::uint32_t nombre) override;
    void cocher_ne_pas_deranger(bool actif) override;

  private:
    // Runs `travail` with the application on the main thread, when one is attached.
    void sur_application(std::function<void(cadre::Application&)> travail);

    std::mutex verrou_;
    cadre::Application* application_ = nullptr;
    std::function<void(bool)> cocher_;
};

}  // namespace tarvenn::bureau
