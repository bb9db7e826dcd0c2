// The practice-management module's records under their locks, for this folder's own code and the tests.
// Other folders call the module's operations (module_dorsaline.h) and never include this header.
#pragma once

// The build gives this folder's targets, and the tests and benchmarks that set up this module's records, the
// inner folder on their include path and the mark below: from anywhere else, whatever path names it, this
// header stops the compile.
#ifndef TARVENN_INTERNE_DORSALINE
#error "dorsaline/acces_dorsaline.h is inner to src/dorsaline: other folders call module_dorsaline.h"
#endif

#include <memory>
#include <optional>
#include <string>

#include "dorsaline/module_dorsaline.h"

namespace tarvenn::dorsaline {

struct AccesDorsaline {
    static coeur::Protege<LienDorsaline>& lien(ModuleDorsaline& m) { return m.lien; }
    static coeur::Protege<std::shared_ptr<const coeur::Appairage>>& relais(ModuleDorsaline& m) {
        return m.relais;
    }
    static coeur::Protege<std::optional<std::string>>& cle(ModuleDorsaline& m) {
        return m.cle_identification;
    }
};

inline coeur::Protege<LienDorsaline>& lien_dorsaline(coeur::Coeur& c) {
    return AccesDorsaline::lien(module_dorsaline(c));
}
inline coeur::Protege<std::optional<std::string>>& cle_identification(coeur::Coeur& c) {
    return AccesDorsaline::cle(module_dorsaline(c));
}
inline coeur::Protege<std::shared_ptr<const coeur::Appairage>>& relais_dorsaline(coeur::Coeur& c) {
    return AccesDorsaline::relais(module_dorsaline(c));
}

}  // namespace tarvenn::dorsaline
