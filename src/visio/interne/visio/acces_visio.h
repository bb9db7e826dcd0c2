// The video module's records under their locks, for this folder's own code and the tests. Other folders
// never include this header.
#pragma once

// The build gives this folder's targets, and the tests and benchmarks that set up this module's records, the
// inner folder on their include path and the mark below: from anywhere else, whatever path names it, this
// header stops the compile.
#ifndef TARVENN_INTERNE_VISIO
#error "visio/acces_visio.h is inner to src/visio: other folders call module_visio.h"
#endif

#include "visio/module_visio.h"

namespace tarvenn::visio {

struct AccesVisio {
    static coeur::Protege<commun::Boite<EtatVisios>>& visios(ModuleVisio& m) { return m.visios; }
    static coeur::Protege<commun::Boite<SalleVisio>>& salle(ModuleVisio& m) { return m.salle; }
    static coeur::Protege<SonnerieVisio>& sonnerie(ModuleVisio& m) { return m.sonnerie; }
};

inline coeur::Protege<commun::Boite<EtatVisios>>& visios(coeur::Coeur& c) {
    return AccesVisio::visios(module_visio(c));
}
inline coeur::Protege<commun::Boite<SalleVisio>>& salle_visio(coeur::Coeur& c) {
    return AccesVisio::salle(module_visio(c));
}

}  // namespace tarvenn::visio
