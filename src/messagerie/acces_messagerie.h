// The station message thread's record under its lock, for this folder's own code and the tests. Other
// folders call the module's operations (module_messagerie.h) and never include this header.
#pragma once

#include "messagerie/module_messagerie.h"

namespace tarvenn::messagerie {

struct AccesMessagerie {
    static coeur::Protege<commun::Boite<EtatMessagerie>>& etat(ModuleMessagerie& m) { return m.etat; }
};

inline coeur::Protege<commun::Boite<EtatMessagerie>>& etat_messagerie(coeur::Coeur& c) {
    return AccesMessagerie::etat(module_messagerie(c));
}

}  // namespace tarvenn::messagerie
