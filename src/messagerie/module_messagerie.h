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
        modules.suivre<coeur::evenements::OccupantChange>(
            [this](coeur::Coeur&, const coeur::evenements::OccupantChange&) { reinitialiser_fil(); });
        // The account wipe: nothing of the previous account's thread stays to be answered or shown, and the
        // reads in flight are abandoned (an answer that still comes is dropped by the thread's generation).
        modules.suivre<coeur::evenements::EffacementCompte>(
            [this](coeur::Coeur& c, const coeur::evenements::EffacementCompte& e) {
                if (e.etape != coeur::evenements::EffacementCompte::Etape::donnees) return;
                oublier_compte();
                c.reveil_messages.reveiller();
                c.reveil_organisations.reveiller();
            });
        modules.suivre<coeur::evenements::PresencesLues>(
            [this](coeur::Coeur& c, const coeur::evenements::PresencesLues&) { reviser_fil(c); });
    }

    // The occupant changed: the thread starts again from the switch's.
    void reinitialiser_fil() { (*etat.verrouiller())->reinitialiser_fil(); }
    // The account is wiped: the thread, what it named and what the window was to open; the organisations'
    // follower tasks stay (they end with their organisation).
    void oublier_compte() { (*etat.verrouiller())->oublier_compte(); }
    // The senders' stations changed (a board was read): the thread is shown again.
    void reviser_fil(coeur::Coeur& c) {
        coeur::modifier_et_publier(c, etat, [](auto& fil) { ++fil->revision; });
    }

  private:
    friend struct AccesMessagerie;

    // The station message thread between the firm's stations.
    coeur::Protege<commun::Boite<EtatMessagerie>> etat;
};

inline ModuleMessagerie& module_messagerie(coeur::Coeur& c) {
    return c.module<ModuleMessagerie>();
}

}  // namespace tarvenn::messagerie
