// The video module's records under their locks, for this folder's own code and the tests. Other folders
// never include this header.
#pragma once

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
