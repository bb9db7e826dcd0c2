// The stations module's record, attached to the core: the presence boards read from the switch and the
// directory derived from the switch's kept directory and the boards, each behind a lock of its own. The
// module is the one owner of the derived tables (annuaire_derive.h): the switch module, the settings and the
// boards ask it for a recompute after each change of theirs. It fills the core's ports for the derived
// directory and the merged destinations, which the call placement and transfers copy out before they take
// the calls' state.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "coeur/coeur.h"
#include "coeur/construction_etat.h"
#include "coeur/modules_coeur.h"
#include "coeur/protege.h"
#include "commun/boite.h"
#include "commun/liste_partagee.h"
#include "dorsaline/module_dorsaline.h"
#include "postes/etat_presences.h"

namespace tarvenn::postes {

// What the stations derive from the switch's kept directory and the boards for the snapshot and the call
// operations: the switch's transfer destinations (with the board's states), the last merge of the
// destination lists, the directory's assistant and the organisations that have one, the firms' recording
// choice and the firms' members; and the station view's directory parts.
struct AnnuaireDerive {
    std::vector<Destinataire> destinataires_standard;
    // The last merge of the three destination lists (the switch's, the practice's members, the settings'),
    // kept while it is what a new merge would give.
    commun::ListePartagee<Destinataire> destinataires_fusionnes;
    std::optional<std::string> qor_annuaire;
    std::vector<std::string> qor_organisations;
    std::optional<ChoixEnregistrement> enregistrement_cabinet;
    std::vector<coeur::MembreAnnuaire> membres;
    // The station view's version of the directory, outgoing lines and the line in use, warnings, contacts,
    // media relay and firms by organisation; its other members stay empty (the occupant is apart, the
    // message thread is the messaging module's).
    coeur::VuePoste poste;
    // The rank of the recompute that wrote it.
    uint64_t rang = 0;
};

class ModulePostes {
  public:
    ModulePostes(coeur::Coeur&, coeur::ModulesCoeur& modules) {
        modules.contribuer([this](coeur::Coeur& c, coeur::Instantane& s) { contribuer(c, s); });
        // The account wipe: the station view's directory parts, the switch's destinations, the firms'
        // members, the boards and the occupant; the occupant's change is told like any other, so that what
        // follows it (the station thread) starts again too.
        modules.suivre<coeur::evenements::EffacementCompte>(
            [this](coeur::Coeur& c, const coeur::evenements::EffacementCompte& e) {
                if (e.etape != coeur::evenements::EffacementCompte::Etape::donnees) return;
                {
                    auto a = annuaire.verrouiller();
                    (*a)->poste = {};
                    (*a)->destinataires_standard.clear();
                    (*a)->membres.clear();
                    (*a)->qor_annuaire.reset();
                    (*a)->qor_organisations.clear();
                    (*a)->enregistrement_cabinet.reset();
                }
                **presences.verrouiller() = EtatPresences{};
                occupant.verrouiller()->reset();
                c.modules.diffuser(c, coeur::evenements::OccupantChange{});
            });
        modules.brancher([this](coeur::PortsCoeur& p) {
            p.annuaire_derive = [this] { return copie_pour_appels(); };
            p.destinataires = [this](coeur::Coeur& c, const std::vector<Destinataire>& reglees) {
                return destinataires(c, reglees);
            };
        });
    }

    // A copy of the station's own board (none before one was read).
    std::optional<Presence> presence_poste() { return (*presences.verrouiller())->presence_poste; }
    // The switch says the occupant's session ended, or its directory was forgotten: no occupant. Does not
    // publish.
    void oublier_occupant() { occupant.verrouiller()->reset(); }

  private:
    friend struct AccesPostes;

    // The station's own board and the firms learnt from boards. Taken alone: what another record needs of
    // it is copied out and the lock released first.
    coeur::Protege<commun::Boite<EtatPresences>> presences;
    // The derived directory. Taken alone, like the boards.
    coeur::Protege<commun::Boite<AnnuaireDerive>> annuaire;
    // The station's occupant as the switch last gave it, and the end of a session. Taken alone.
    coeur::Protege<std::optional<coeur::VueOccupant>> occupant;

  public:
    // The recomputes of the derived tables, ranked in the order they started (before they copy their
    // inputs); the rank of the last one written into the calls' table, changed only under the core state's
    // lock.
    std::atomic<uint64_t> recalculs_demandes{0};
    std::atomic<uint64_t> recalcul_ecrit{0};

    // The transfer destinations: the switch's, the practice's members and `reglees` (the settings'),
    // merged again only when a source changed. Call it with no lock held.
    commun::ListePartagee<Destinataire> destinataires(coeur::Coeur& c,
                                                      const std::vector<Destinataire>& reglees) {
        const auto membres_dorsaline = dorsaline::copie_membres_dorsaline(c);
        return fusionner(**annuaire.verrouiller(), membres_dorsaline, reglees);
    }

    // The destinations, the assistant and the outgoing lines the call operations fall back on without a
    // kept directory, copied out under the derived directory's lock alone.
    coeur::CopieAnnuaireDerive copie_pour_appels() {
        auto garde = annuaire.verrouiller();
        return {(*garde)->destinataires_standard, (*garde)->qor_annuaire, (*garde)->poste.sortie};
    }

  private:
    // With the derived directory's lock held; the practice's members copied before it was taken.
    static commun::ListePartagee<Destinataire> fusionner(AnnuaireDerive& a,
                                                         const commun::ListePartagee<Destinataire>& membres,
                                                         const std::vector<Destinataire>& reglees) {
        const std::vector<const std::vector<Destinataire>*> sources{&a.destinataires_standard,
                                                                    &membres.vecteur(), &reglees};
        if (!coeur::fusion_destinataires_inchangee(sources, a.destinataires_fusionnes.vecteur()))
            a.destinataires_fusionnes = commun::ListePartagee(coeur::fusionner_destinataires(sources));
        return a.destinataires_fusionnes;
    }

    // The directory's part of the snapshot.
    void contribuer(coeur::Coeur& c, coeur::Instantane& s) {
        // The practice's members, copied under the link's lock alone before this module's is taken.
        const auto membres_dorsaline = dorsaline::copie_membres_dorsaline(c);
        auto garde = annuaire.verrouiller();
        auto& a = **garde;
        s.annuaire.destinataires = fusionner(a, membres_dorsaline, s.reglages.annuaire_transfert);
        s.annuaire.standard = !a.destinataires_standard.empty();
        // The directory's assistant comes before the settings' number the core's part put in.
        if (a.qor_annuaire) s.annuaire.qor = a.qor_annuaire;
        s.annuaire.qor_organisations = a.qor_organisations;
        s.annuaire.enregistrement_cabinet = a.enregistrement_cabinet;
        s.annuaire.membres = a.membres;
        s.poste.version_annuaire = a.poste.version_annuaire;
        s.poste.sortie = a.poste.sortie;
        s.poste.ligne_sortante = a.poste.ligne_sortante;
        s.poste.avertissements = a.poste.avertissements;
        s.poste.contacts = a.poste.contacts;
        s.poste.relais_media = a.poste.relais_media;
        s.poste.cabinets = a.poste.cabinets;
        garde.liberer();
        s.poste.occupant = *occupant.verrouiller();
    }
};

inline ModulePostes& module_postes(coeur::Coeur& c) {
    return c.module<ModulePostes>();
}
// A copy of the station's own board (none before one was read).
inline std::optional<Presence> copie_presence_poste(coeur::Coeur& c) {
    return module_postes(c).presence_poste();
}

inline coeur::CopieAnnuaireDerive copie_annuaire_derive(coeur::Coeur& c) {
    return module_postes(c).copie_pour_appels();
}
// No occupant any more; does not publish.
inline void oublier_occupant(coeur::Coeur& c) {
    module_postes(c).oublier_occupant();
}

}  // namespace tarvenn::postes
