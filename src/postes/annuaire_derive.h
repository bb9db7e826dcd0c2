// The tables derived from the switch directory, the settings and the organisations learnt from presence
// boards. In the calls' table: line to name, recording choice, closed outgoing lines, station names and
// firms, and the names of open station calls. In the stations module's record: transfer destinations,
// members, the assistant, the firms' recording choice and the station view's directory parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "coeur/annuaire_garde.h"
#include "coeur/coeur.h"
#include "postes/etat_presences.h"
#include "postes/module_postes.h"

namespace tarvenn::postes {

// Recomputes the calls' table's parts from scratch from the settings and the table (both locked by the
// caller), the switch's kept directory `annuaire` (none before one was read) and the presence boards.
void recalculer_tables_appels(coeur::TableAppels& table, const Reglages& reglages,
                              const coeur::AnnuairePostes* annuaire, const EtatPresences& presences);
// Recomputes the module's derived directory from scratch from the same inputs, the host of the station's
// switch identity and the outgoing line the settings choose.
void recalculer_annuaire(AnnuaireDerive& derive, const coeur::AnnuairePostes* annuaire,
                         const EtatPresences& presences, const std::optional<std::string>& hote,
                         const std::optional<std::string>& ligne_reglee);
// Both for the core: copies the kept directory, the boards and the switch's host, each under its own lock
// alone, then writes the calls' table under the state's lock, then the derived directory under the module's
// lock, each unless a recompute that started later wrote it already. Call it with no lock held, after the
// change it follows.
void recalculer_annuaire_derive(coeur::Coeur& c);

// That recompute's steps. First its rank, taken before its inputs are copied (a later rank has read inputs
// at least as new), and the inputs: the kept directory, the boards, then the switch's host and the line the
// settings choose.
struct RecalculAnnuaire {
    uint64_t rang = 0;
    std::optional<coeur::AnnuairePostes> annuaire;
    EtatPresences presences;
    std::optional<std::string> hote;
    std::optional<std::string> ligne_reglee;
};
RecalculAnnuaire preparer_recalcul_annuaire(coeur::Coeur& c);
// Then, with the settings and the calls' table locked by the caller, the table written from those inputs
// unless a recompute ranked after it was written already. True when written.
bool ecrire_recalcul_appels(ModulePostes& m, coeur::TableAppels& table, const Reglages& reglages,
                            const RecalculAnnuaire& r);
// And, with the module's derived directory locked by the caller, the same for it.
bool ecrire_recalcul_annuaire(AnnuaireDerive& derive, const RecalculAnnuaire& r);
// The whole recompute, then the snapshot published.
void recalculer_et_publier_annuaire_derive(coeur::Coeur& c);

}  // namespace tarvenn::postes
