// The station message thread's record, attached to the core, and its part of the snapshot. Header-only:
// the stations' module, which the messaging module builds on, restarts the thread when the occupant changes.
#pragma once

#include "coeur/coeur.h"
#include "coeur/modules_coeur.h"
#include "coeur/protege.h"
#include "commun/boite.h"
#include "messagerie/etat_messagerie.h"

namespace tarvenn::messagerie {

class ModuleMessagerie {
  public:
    ModuleMessagerie(coeur::Coeur&, coeur::ModulesCoeur& modules) {
        modules.contribuer([this](coeur::Coeur&, coeur::Instantane& s) {
            auto garde = etat.verrouiller();
            const auto& m = **garde;
            s.poste.messagerie = m.resume();
            s.poste.fil_notifie = m.fil_notifie;
            s.poste.fil_a_ouvrir = m.fil_a_ouvrir;
        });
    }

    // The station message thread between the firm's stations.
    coeur::Protege<commun::Boite<EtatMessagerie>> etat;
};

inline ModuleMessagerie& module_messagerie(coeur::Coeur& c) {
    return c.module<ModuleMessagerie>();
}
inline coeur::Protege<commun::Boite<EtatMessagerie>>& etat_messagerie(coeur::Coeur& c) {
    return module_messagerie(c).etat;
}

}  // namespace tarvenn::messagerie
