// The switch module's record under its lock, for this folder's own code and the tests. Other folders call
// the module's operations (module_standard.h) and never include this header.
#pragma once

#include "standard/module_standard.h"

namespace tarvenn::standard {

struct AccesStandard {
    static coeur::Protege<commun::Boite<CacheStandard>>& cache(ModuleStandard& m) { return m.cache; }
};

inline coeur::Protege<commun::Boite<CacheStandard>>& cache_standard(coeur::Coeur& c) {
    return AccesStandard::cache(module_standard(c));
}

}  // namespace tarvenn::standard
