// The shell's desktop features' shared state.
#include "bureau/bureau.h"

namespace tarvenn::bureau {

// Assembles the object that the desktop features share, and guards the two parts that arrive
// later. `creer_bureau` puts defaults in place of missing outputs or clock, then registers the
// result among the application states when there are any. The notifications and the shortcut
// service are set and read under one mutex; a reader receives its own shared pointer, so the
// object stays valid after the lock is released, even if another replaces it.
std::shared_ptr<Bureau> creer_bureau(std::shared_ptr<cadre::EtatsApplication> etats,
                                     execution::Runtime& runtime, ServicesBureau services,
                                     std::shared_ptr<SortiesBureau> sorties,
                                     std::shared_ptr<execution::Horloge> horloge) {
    ParametresBureau p;
    // Copied, not moved, because `etats` is used again below to register the bureau.
    p.etats = etats;
    p.sorties = sorties ? std::move(sorties) : std::make_shared<SortiesSansFenetres>();
    p.horloge = horloge ? std::move(horloge) : std::make_shared<execution::HorlogeSysteme>();
    // Held as a bare pointer: the runtime must outlive every use made of it through the bureau.
    p.runtime = &runtime;
    p.services = std::move(services);
    auto bureau = std::make_shared<Bureau>(std::move(p));
    if (etats) etats->placer(bureau);
    return bureau;
}

Bureau::Bureau(ParametresBureau p)
    : sorties(std::move(p.sorties)),
      horloge(std::move(p.horloge)),
      runtime(p.runtime),
      services(std::move(p.services)),
      etats_(std::move(p.etats)) {}

coeur::CoeurPartage Bureau::coeur() const {
    return etat<coeur::Coeur>();
}

void Bureau::definir_notifications(std::shared_ptr<Notifications> notifications) {
    std::lock_guard garde(verrou_);
    notifications_ = std::move(notifications);
}

std::shared_ptr<Notifications> Bureau::notifications() const {
    std::lock_guard garde(verrou_);
    return notifications_;
}

void Bureau::definir_raccourcis(std::shared_ptr<ServiceRaccourcis> service) {
    std::lock_guard garde(verrou_);
    raccourcis_ = std::move(service);
}

std::shared_ptr<ServiceRaccourcis> Bureau::raccourcis() const {
    std::lock_guard garde(verrou_);
    return raccourcis_;
}

}  // namespace tarvenn::bureau
