// The station message thread's record under its lock, for this folder's own code and the tests. Other
// folders call the module's operations (module_messagerie.h) and never include this header.
#pragma once

// The build gives this folder's targets, and the tests and benchmarks that set up this module's records, the
// inner folder on their include path and the mark below: from anywhere else, whatever path names it, this
// header stops the compile.
#ifndef TARVENN_INTERNE_MESSAGERIE
#error "messagerie/acces_messagerie.h is inner to src/messagerie: other folders call module_messagerie.h"
#endif

#include "messagerie/module_messagerie.h"

namespace tarvenn::messagerie {

struct AccesMessagerie {
    static coeur::Protege<commun::Boite<EtatMessagerie>>& etat(ModuleMessagerie& m) { return m.etat; }
};

inline coeur::Protege<commun::Boite<EtatMessagerie>>& etat_messagerie(coeur::Coeur& c) {
    return AccesMessagerie::etat(module_messagerie(c));
}

}  // namespace tarvenn::messagerie
