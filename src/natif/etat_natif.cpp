/*
 * Looks up the placed state and shares its services, or gives the user's text when either is
 * missing.
 */
#include "natif/etat_natif.h"

namespace tarvenn::natif {

std::expected<std::shared_ptr<ServicesNatifs>, std::string> services_natifs(
    const cadre::EtatsApplication& etats) {
    auto etat = etats.obtenir<EtatNatif>();
    if (!etat || !etat->services) return std::unexpected(std::string(texte_services_indisponibles));
    return etat->services;
}

}  // namespace tarvenn::natif
