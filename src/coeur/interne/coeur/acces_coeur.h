// The core's own record under its lock, for the core's units and the tests. Other folders never include this
// header: they call the named operations of operations_coeur.h.
#pragma once

// The build gives the core's targets, and the tests and benchmarks that set up the core's record, the inner
// folder on their include path and the mark below: from anywhere else, whatever path names it, this header stops
// the compile.
#ifndef TARVENN_INTERNE_COEUR
#error "coeur/acces_coeur.h is inner to src/coeur: other folders call operations_coeur.h"
#endif

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "coeur/coeur.h"

namespace tarvenn::coeur {

struct AccesCoeur {
    static Protege<EtatCoeur>& etat(Coeur& c) { return c.etat; }
};

inline Protege<EtatCoeur>& etat_coeur(Coeur& c) {
    return AccesCoeur::etat(c);
}

// `modifier_et_publier` and `modifier_et_publier_si` over the whole record.
template <class F>
auto modifier_et_publier(Coeur& c, F&& changer) {
    return modifier_et_publier(c, etat_coeur(c), std::forward<F>(changer));
}
template <class F>
auto modifier_et_publier_si(Coeur& c, F&& changer) {
    return modifier_et_publier_si(c, etat_coeur(c), std::forward<F>(changer));
}

// Runs a decision taken under the state lock: its text on refusal, else its effects then a publication.
template <class F>
std::optional<std::string> operation_appel(Coeur& c, F decider) {
    std::expected<Effets, std::string> r;
    {
        auto e = etat_coeur(c).verrouiller();
        r = decider(*e);
    }
    if (!r) return r.error();
    executer_effets(c, std::move(*r));
    publier_etat(c);
    return std::nullopt;
}

}  // namespace tarvenn::coeur
