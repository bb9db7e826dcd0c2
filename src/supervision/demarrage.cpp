// Start-up and exit of the engine supervision.
#include "supervision/demarrage.h"

#include "moteur/moteur_sip.h"
#include "supervision/confiance_tls.h"

namespace tarvenn::supervision {

void preparer_etat_supervision(EtatSupervision& etat, const std::filesystem::path& dossier_donnees,
                               std::shared_ptr<ServicesSupervision> services) {
    etat.blocs_adoptes = charger_blocs_adoptes(dossier_donnees);
    if (services) etat.services_supervision = std::move(services);
}

void arreter_supervision(coeur::Coeur& c, std::chrono::milliseconds delai) {
    std::shared_ptr<moteur::MoteurSip> engin;
    {
        auto e = c.etat.verrouiller();
        auto s = c.supervision.verrouiller();
        ++(*s)->generation_moteur;
        engin = std::exchange(e->moteur, nullptr);
    }
    if (engin) engin->arreter_moteur_avant(delai);
}

}  // namespace tarvenn::supervision
