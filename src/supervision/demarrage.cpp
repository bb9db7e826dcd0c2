// Start-up and exit of the engine supervision.
#include "supervision/demarrage.h"

#include "moteur/moteur_sip.h"
#include "supervision/acces_supervision.h"
#include "supervision/confiance_tls.h"
#include "supervision/module_supervision.h"

namespace tarvenn::supervision {

// Reads the adopted blocks from disk. A null `services` leaves the hooks already in `etat`
// untouched.
void preparer_etat_supervision(EtatSupervision& etat, const std::filesystem::path& dossier_donnees,
                               std::shared_ptr<ServicesSupervision> services) {
    etat.blocs_adoptes = charger_blocs_adoptes(dossier_donnees);
    if (services) etat.services_supervision = std::move(services);
}

// Overwrites the whole supervision state under its lock, so anything stored there earlier is lost.
void installer_etat_supervision(coeur::Coeur& c, EtatSupervision etat) {
    *etat_supervision(c).verrouiller() = std::move(etat);
}

// When `retirer_moteur` returns no engine, there is nothing to stop and `delai` goes unused.
void arreter_supervision(coeur::Coeur& c, std::chrono::milliseconds delai) {
    if (auto engin = retirer_moteur(c)) engin->arreter_moteur_avant(delai);
}

}  // namespace tarvenn::supervision
