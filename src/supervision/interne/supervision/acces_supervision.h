// The supervision module's records under their locks, for this folder's own code and the tests. Other
// folders call the module's operations (module_supervision.h) and never include this header.
#pragma once

// The build gives this folder's targets, and the tests and benchmarks that set up this module's records, the
// inner folder on their include path and the mark below: from anywhere else, whatever path names it, this
// header stops the compile.
#ifndef TARVENN_INTERNE_SUPERVISION
#error "supervision/acces_supervision.h is inner to src/supervision: other folders call module_supervision.h"
#endif

#include "supervision/module_supervision.h"

namespace tarvenn::supervision {

struct AccesSupervision {
    static coeur::Protege<EtatSupervision>& etat(ModuleSupervision& m) { return m.etat; }
    static coeur::Protege<commun::Boite<MarquesFlux>>& marques_flux(ModuleSupervision& m) {
        return m.marques_flux;
    }
    static coeur::Protege<coeur::VueStandard>& vue(ModuleSupervision& m) { return m.vue; }
    static coeur::Protege<coeur::VuesCompteSip>& compte_sip(ModuleSupervision& m) { return m.compte_sip; }
};

inline coeur::Protege<EtatSupervision>& etat_supervision(coeur::Coeur& c) {
    return AccesSupervision::etat(module_supervision(c));
}
inline coeur::Protege<commun::Boite<MarquesFlux>>& marques_flux(coeur::Coeur& c) {
    return AccesSupervision::marques_flux(module_supervision(c));
}
inline coeur::Protege<coeur::VueStandard>& vue_standard(coeur::Coeur& c) {
    return AccesSupervision::vue(module_supervision(c));
}
inline coeur::Protege<coeur::VuesCompteSip>& vues_compte_sip(coeur::Coeur& c) {
    return AccesSupervision::compte_sip(module_supervision(c));
}

}  // namespace tarvenn::supervision
