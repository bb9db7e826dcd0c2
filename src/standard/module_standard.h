// The switch module's records, attached to the core: what the station keeps of the switch's phone API (the
// kept directory, the transfer notes, the device identifier, what was last handed to the switch), and the
// view of the station's comfort settings handed to it, which is its part of the snapshot; each behind a lock
// of its own. Header-only: the core's call placement reads the kept directory through its port, and the
// stations' module recomputes the derived tables from a copy of the directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coeur/annuaire_garde.h"
#include "coeur/coeur.h"
#include "coeur/modules_coeur.h"
#include "coeur/protege.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "commun/boite.h"
#include "standard/cache_standard.h"
#include "standard/fichier_annuaire.h"

namespace tarvenn::standard {

class ModuleStandard {
  public:
    ModuleStandard(coeur::Coeur&, coeur::ModulesCoeur& modules) {
        modules.brancher(
            [this](coeur::PortsCoeur& p) { p.annuaire_garde = [this] { return copie_annuaire(); }; });
        modules.contribuer(
            [this](coeur::Coeur&, coeur::Instantane& i) { i.confort = *confort.verrouiller(); });
        // The comfort view goes with the engine, the kept directory with the account's data.
        modules.suivre<coeur::evenements::EffacementCompte>(
            [this](coeur::Coeur& c, const coeur::evenements::EffacementCompte& e) {
                if (e.etape == coeur::evenements::EffacementCompte::Etape::moteur)
                    *confort.verrouiller() = {};
                else
                    effacer(c, e.vidages);
            });
    }

    // A copy of the kept directory (none before one was read).
    std::optional<coeur::AnnuairePostes> copie_annuaire() {
        return (*cache.verrouiller())->annuaire_garde.annuaire;
    }
    // Start-up: the directory the previous run kept.
    void installer_annuaire_garde(coeur::AnnuaireGarde garde) {
        (*cache.verrouiller())->annuaire_garde = std::move(garde);
    }
    // The presence last handed to the switch (none: to be sent again).
    void noter_presence_envoyee(std::optional<coeur::PresenceEnvoyee> presence) {
        (*cache.verrouiller())->presence_envoyee = std::move(presence);
    }
    // The name the kept directory gives the station `cible`, if it lists it.
    std::optional<std::string> nom_poste(std::string_view cible) {
        auto garde = cache.verrouiller();
        if (const auto* annuaire = (*garde)->annuaire())
            for (const auto& cabinet : annuaire->cabinets)
                for (const auto& p : cabinet.postes)
                    if (p.cible == cible) return p.nom;
        return std::nullopt;
    }
    // The organisations of the kept directory's firms, in its order.
    std::vector<std::string> organisations() {
        std::vector<std::string> liste;
        auto garde = cache.verrouiller();
        if (const auto* annuaire = (*garde)->annuaire())
            for (const auto& cabinet : annuaire->cabinets)
                if (cabinet.organisation) liste.push_back(*cabinet.organisation);
        return liste;
    }

  private:
    friend struct AccesStandard;

    // The switch's phone API: its kept directory and what was last handed to it. Taken alone: what another
    // record needs of it is copied out and the lock released first.
    coeur::Protege<commun::Boite<CacheStandard>> cache;
    // Whether the comfort settings last sent reached the switch, and why not. Taken alone.
    coeur::Protege<coeur::VueConfort> confort;

    // The account wipe: the kept directory, in memory and in its file (after every save of it decided
    // before, since the directory is saved under this lock) with the copies of it set aside at an earlier
    // start; a removal that failed leaves the wipe unfinished.
    void effacer(coeur::Coeur& c, coffre::SuiviSauvegardes* vidages) {
        std::optional<coffre::RangEcriture> retrait;
        {
            auto garde = cache.verrouiller();
            (*garde)->annuaire_garde = coeur::AnnuaireGarde{};
            retrait = coffre::reserver_rang_ecriture(c.dossier_donnees / nom_fichier_annuaire);
        }
        coffre::suivre_suppression(vidages, "tarvenn_phone_lib::compte",
                                   retrait->chemin().filename().string(),
                                   coffre::supprimer_avec_copies(*retrait));
    }
};

inline ModuleStandard& module_standard(coeur::Coeur& c) {
    return c.module<ModuleStandard>();
}

// A copy of the kept directory (none before one was read), taken under the cache's lock alone.
inline std::optional<coeur::AnnuairePostes> copie_annuaire_garde(coeur::Coeur& c) {
    return module_standard(c).copie_annuaire();
}
inline void noter_presence_envoyee(coeur::Coeur& c, std::optional<coeur::PresenceEnvoyee> presence) {
    module_standard(c).noter_presence_envoyee(std::move(presence));
}

}  // namespace tarvenn::standard
