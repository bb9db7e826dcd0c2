// The shell's desktop features as one application state: the windows' outputs, the clock, the neighbouring
// subsystems' services, the notifications and the shortcut service, shared by links, tray, shortcuts and
// settings.
#pragma once

#include "bureau/raccourcis_globaux.h"
#include "bureau/services_bureau.h"
#include "bureau/sorties_bureau.h"
#include "cadre/etats.h"
#include "coeur/coeur.h"
#include "coeur/protege.h"
#include "execution/horloge.h"
#include "execution/runtime.h"

#include <memory>
#include <mutex>
#include <optional>

namespace tarvenn::bureau {

class Notifications;

// The start-at-login wish and the session's autostart entry kept in line with it (systeme_reglages.cpp).
struct AlignementDemarrage {
    // Held through one alignment (the entry read, then written or removed): they never overlap.
    std::mutex un_a_la_fois;
    // The last wish asked; none before the first.
    coeur::Protege<std::optional<bool>> voulu;
};

struct ParametresBureau {
    // Where the core (as `coeur::Coeur`), `AntiDoublon`, `RaccourcisEnregistres` and `natif::EtatNatif` are
    // looked up; any of them may be missing, the features then do less.
    std::shared_ptr<cadre::EtatsApplication> etats;
    std::shared_ptr<SortiesBureau> sorties;
    // Its monotonic clock dates the deep links for the repeat rule.
    std::shared_ptr<execution::Horloge> horloge;
    execution::Runtime* runtime = nullptr;
    ServicesBureau services;
};

class Bureau {
  public:
    explicit Bureau(ParametresBureau parametres);

    // The application states, or null once they are gone. They are held weakly: the bureau is one of them.
    std::shared_ptr<cadre::EtatsApplication> etats() const { return etats_.lock(); }
    // The state of that type, or null when it or the states are missing.
    template <class T>
    std::shared_ptr<T> etat() const {
        auto e = etats();
        return e ? e->obtenir<T>() : nullptr;
    }
    const std::shared_ptr<SortiesBureau> sorties;
    const std::shared_ptr<execution::Horloge> horloge;
    execution::Runtime* const runtime;
    const ServicesBureau services;
    const std::shared_ptr<AlignementDemarrage> demarrage = std::make_shared<AlignementDemarrage>();

    // The core placed in the application state, or null.
    coeur::CoeurPartage coeur() const;

    // Set once by the start-up steps; null before.
    void definir_notifications(std::shared_ptr<Notifications> notifications);
    std::shared_ptr<Notifications> notifications() const;
    void definir_raccourcis(std::shared_ptr<ServiceRaccourcis> service);
    std::shared_ptr<ServiceRaccourcis> raccourcis() const;

  private:
    const std::weak_ptr<cadre::EtatsApplication> etats_;
    mutable std::mutex verrou_;
    std::shared_ptr<Notifications> notifications_;
    std::shared_ptr<ServiceRaccourcis> raccourcis_;
};

// Built before the application (the commands need it), with the desktop's outputs (none: a run without
// windows, `SortiesSansFenetres`). Also placed in `etats`. `horloge` none: the system clock.
std::shared_ptr<Bureau> creer_bureau(std::shared_ptr<cadre::EtatsApplication> etats,
                                     execution::Runtime& runtime, ServicesBureau services,
                                     std::shared_ptr<SortiesBureau> sorties,
                                     std::shared_ptr<execution::Horloge> horloge = nullptr);

}  // namespace tarvenn::bureau
