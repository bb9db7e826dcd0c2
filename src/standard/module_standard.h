// The switch module's record, attached to the core: what the station keeps of the switch's phone API (the
// kept directory, the transfer notes, the device identifier, what was last handed to the switch), behind a
// lock of its own, and the switch account's view (its registration and the station record the switch gave),
// behind another, with its part of the snapshot. Header-only: the core's call placement reads the kept
// directory and the view through it, and the stations' module recomputes the derived tables from a copy of
// the directory.
#pragma once

#include <optional>

#include "coeur/annuaire_garde.h"
#include "coeur/coeur.h"
#include "coeur/modules_coeur.h"
#include "coeur/protege.h"
#include "commun/boite.h"
#include "standard/cache_standard.h"

namespace tarvenn::standard {

class ModuleStandard {
  public:
    ModuleStandard(coeur::Coeur&, coeur::ModulesCoeur& modules) {
        modules.contribuer([this](coeur::Coeur&, coeur::Instantane& s) {
            // Whether the registration is encrypted is the supervision's part of the view.
            const bool chiffre = s.standard.chiffre;
            s.standard = *vue.verrouiller();
            s.standard.chiffre = chiffre;
        });
    }

    // The switch's phone API: its kept directory and what was last handed to it. Taken alone: what another
    // record needs of it is copied out and the lock released first.
    coeur::Protege<commun::Boite<CacheStandard>> cache;
    // The switch account's view: configured or not, its identity, its registration state and detail, and
    // the station record. Taken alone, like the cache; a save of the station record is ranked under it.
    coeur::Protege<coeur::VueStandard> vue;
};

inline ModuleStandard& module_standard(coeur::Coeur& c) {
    return c.module<ModuleStandard>();
}
inline coeur::Protege<commun::Boite<CacheStandard>>& cache_standard(coeur::Coeur& c) {
    return module_standard(c).cache;
}

inline coeur::Protege<coeur::VueStandard>& vue_standard(coeur::Coeur& c) {
    return module_standard(c).vue;
}
// A copy of the switch account's view, taken under its lock alone.
inline coeur::VueStandard copie_vue_standard(coeur::Coeur& c) {
    return *vue_standard(c).verrouiller();
}

// A copy of the kept directory (none before one was read), taken under the cache's lock alone.
inline std::optional<coeur::AnnuairePostes> copie_annuaire_garde(coeur::Coeur& c) {
    auto cache = cache_standard(c).verrouiller();
    return (*cache)->annuaire_garde.annuaire;
}

}  // namespace tarvenn::standard
