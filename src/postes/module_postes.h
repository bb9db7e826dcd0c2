// The stations module's record, attached to the core: the presence boards read from the switch, behind a
// lock of its own. The module is also the one owner of the tables derived from the switch's kept directory,
// the boards and the core's state (annuaire_derive.h): the switch module, the settings and the boards ask it
// for a recompute after each change of theirs.
#pragma once

#include <atomic>
#include <cstdint>

#include "coeur/modules_coeur.h"
#include "coeur/protege.h"
#include "commun/boite.h"
#include "postes/etat_presences.h"

namespace tarvenn::postes {

class ModulePostes {
  public:
    ModulePostes(coeur::Coeur& c, coeur::ModulesCoeur& modules);

    // The station's own board and the firms learnt from boards. Taken alone: what another record needs of
    // it is copied out and the lock released first.
    coeur::Protege<commun::Boite<EtatPresences>> presences;

    // The recomputes of the derived tables, ranked in the order they started (before they copy their
    // inputs); the rank of the last one written, changed only under the core state's lock.
    std::atomic<uint64_t> recalculs_demandes{0};
    std::atomic<uint64_t> recalcul_ecrit{0};
};

ModulePostes& module_postes(coeur::Coeur& c);
inline coeur::Protege<commun::Boite<EtatPresences>>& etat_presences(coeur::Coeur& c) {
    return module_postes(c).presences;
}

}  // namespace tarvenn::postes
