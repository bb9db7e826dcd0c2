// Events and clock of the native commands, from the application state.
#include "natif/emission_natif.h"

namespace tarvenn::natif {

void emettre_natif(const cadre::EtatsApplication& etats, const std::string& nom,
                   const commun::Json& donnees) {
    auto emission = etats.obtenir<EmissionNatif>();
    if (!emission || !emission->emettre) return;
    try {
        emission->emettre(nom, donnees);
    } catch (...) {
        // The window is gone: the event has nobody to reach.
    }
}

std::shared_ptr<execution::Horloge> horloge_natif(const cadre::EtatsApplication& etats) {
    if (auto h = etats.obtenir<execution::Horloge>()) return h;
    static const auto systeme = std::make_shared<execution::HorlogeSysteme>();
    return systeme;
}

}  // namespace tarvenn::natif
