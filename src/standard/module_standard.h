// The switch module's record, attached to the core: what the station keeps of the switch's phone API (the
// kept directory, the transfer notes, the device identifier, what was last handed to the switch), behind a
// lock of its own. Header-only: the core's call placement reads the kept directory through its port, and the
// stations' module recomputes the derived tables from a copy of the directory.
#pragma once

#include <optional>

#include "coeur/annuaire_garde.h"
#include "coeur/coeur.h"
#include "coeur/modules_coeur.h"
#include "coeur/protege.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "commun/boite.h"
#include "standard/cache_standard.h"
#include "standard/fichier_annuaire.h"

namespace tarvenn::standard {

class ModuleStandard {
  public:
    ModuleStandard(coeur::Coeur&, coeur::ModulesCoeur& modules) {
        modules.brancher([this](coeur::PortsCoeur& p) {
            p.annuaire_garde = [this] { return (*cache.verrouiller())->annuaire_garde.annuaire; };
        });
        modules.suivre<coeur::evenements::EffacementCompte>(
            [this](coeur::Coeur& c, const coeur::evenements::EffacementCompte& e) {
                if (e.etape == coeur::evenements::EffacementCompte::Etape::donnees) effacer(c);
            });
    }

    // The switch's phone API: its kept directory and what was last handed to it. Taken alone: what another
    // record needs of it is copied out and the lock released first.
    coeur::Protege<commun::Boite<CacheStandard>> cache;

  private:
    // The account wipe: the kept directory, in memory and in its file (after every save of it decided
    // before, since the directory is saved under this lock).
    void effacer(coeur::Coeur& c) {
        std::optional<coffre::RangEcriture> retrait;
        {
            auto garde = cache.verrouiller();
            (*garde)->annuaire_garde = coeur::AnnuaireGarde{};
            retrait = coffre::reserver_rang_ecriture(c.dossier_donnees / nom_fichier_annuaire);
        }
        coffre::noter_suppression("tarvenn_phone_lib::compte", retrait->chemin().filename().string(),
                                  coffre::supprimer_fichier(*retrait));
    }
};

inline ModuleStandard& module_standard(coeur::Coeur& c) {
    return c.module<ModuleStandard>();
}
inline coeur::Protege<commun::Boite<CacheStandard>>& cache_standard(coeur::Coeur& c) {
    return module_standard(c).cache;
}

// A copy of the kept directory (none before one was read), taken under the cache's lock alone.
inline std::optional<coeur::AnnuairePostes> copie_annuaire_garde(coeur::Coeur& c) {
    auto cache = cache_standard(c).verrouiller();
    return (*cache)->annuaire_garde.annuaire;
}

}  // namespace tarvenn::standard
