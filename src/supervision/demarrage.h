// Start-up and exit of the engine supervision, in the order the shell calls them: where the engine comes
// from, the adopted encryption blocks read into the supervision's first state, that state installed in the
// supervision module once the core exists, the supervisor started, and the engine stopped at exit.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "coeur/coeur.h"
#include "supervision/etat_supervision.h"
#include "supervision/installation.h"

namespace tarvenn::supervision {

// Before the core is built:
//   1. `localiser_moteur(getenv("TARVENN_BARESIP"), data folder, lire_manifeste_moteur(built-in text),
//   gateway
//      path)` (installation.h) gives `ParametresCoeur::chemin_moteur` and `source_moteur`;
//   2. `preparer_etat_supervision(etat, data folder, services)` fills the first state.
// After the core is built: `installer_etat_supervision(*coeur, etat)`, before anything reads it; then
// `lancer_supervision(*coeur)` (superviseur.h) starts the supervisor task; the phone API side may place its
// hooks later (`placer_services`, services_supervision.h).
// At exit: `arreter_supervision(*coeur, delai)`.

// The adopted encryption blocks of "chiffrement-standard.json" and the supervision's hooks (none: defaults).
void preparer_etat_supervision(EtatSupervision& etat, const std::filesystem::path& dossier_donnees,
                               std::shared_ptr<ServicesSupervision> services = nullptr);

// Installs the first state in the supervision module.
void installer_etat_supervision(coeur::Coeur& c, EtatSupervision etat);

// Retires every supervisor run and stops the engine (quit, then kill after `delai`). Blocking: call it off
// the runtime's threads.
void arreter_supervision(coeur::Coeur& c, std::chrono::milliseconds delai);

}  // namespace tarvenn::supervision
