// The shell's desktop features' shared state.
#include "bureau/bureau.h"

namespace tarvenn::bureau {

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
