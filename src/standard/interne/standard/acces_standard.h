// The switch module's record under its lock, for this folder's own code and the tests. Other folders call
// the module's operations (module_standard.h) and never include this header.
#pragma once

// The build gives this folder's targets, and the tests and benchmarks that set up this module's records, the
// inner folder on their include path and the mark below: from anywhere else, whatever path names it, this
// header stops the compile.
#ifndef TARVENN_INTERNE_STANDARD
#error "standard/acces_standard.h is inner to src/standard: other folders call module_standard.h"
#endif

#include "standard/module_standard.h"

namespace tarvenn::standard {

struct AccesStandard {
    static coeur::Protege<commun::Boite<CacheStandard>>& cache(ModuleStandard& m) { return m.cache; }
    static coeur::Protege<coeur::VueConfort>& confort(ModuleStandard& m) { return m.confort; }
};

inline coeur::Protege<commun::Boite<CacheStandard>>& cache_standard(coeur::Coeur& c) {
    return AccesStandard::cache(module_standard(c));
}
inline coeur::Protege<coeur::VueConfort>& confort_standard(coeur::Coeur& c) {
    return AccesStandard::confort(module_standard(c));
}

}  // namespace tarvenn::standard
