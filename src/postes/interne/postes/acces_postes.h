// The stations module's records under their locks, for this folder's own code and the tests. Other folders
// call the module's operations (module_postes.h) and never include this header.
#pragma once

// The build gives this folder's targets, and the tests and benchmarks that set up this module's records, the
// inner folder on their include path and the mark below: from anywhere else, whatever path names it, this
// header stops the compile.
#ifndef TARVENN_INTERNE_POSTES
#error "postes/acces_postes.h is inner to src/postes: other folders call module_postes.h"
#endif

#include <optional>

#include "postes/module_postes.h"

namespace tarvenn::postes {

struct AccesPostes {
    static coeur::Protege<commun::Boite<EtatPresences>>& presences(ModulePostes& m) { return m.presences; }
    static coeur::Protege<commun::Boite<AnnuaireDerive>>& annuaire(ModulePostes& m) { return m.annuaire; }
    static coeur::Protege<std::optional<coeur::VueOccupant>>& occupant(ModulePostes& m) { return m.occupant; }
};

inline coeur::Protege<commun::Boite<EtatPresences>>& etat_presences(coeur::Coeur& c) {
    return AccesPostes::presences(module_postes(c));
}
inline coeur::Protege<commun::Boite<AnnuaireDerive>>& annuaire_derive(coeur::Coeur& c) {
    return AccesPostes::annuaire(module_postes(c));
}
inline coeur::Protege<std::optional<coeur::VueOccupant>>& occupant_poste(coeur::Coeur& c) {
    return AccesPostes::occupant(module_postes(c));
}

}  // namespace tarvenn::postes
