// The tables the core derives from the switch directory, the settings and the organisations learnt from
// presence boards: line to name, recording choice, closed outgoing lines, station names and firms, the
// station view, transfer destinations, members and assistant, and the names of open station calls.
#pragma once

#include <cstdint>
#include <optional>

#include "coeur/annuaire_garde.h"
#include "coeur/coeur.h"
#include "postes/etat_presences.h"

namespace tarvenn::postes {

class ModulePostes;

// Recomputes every derived table from scratch from the calls' state (locked by the caller), the switch's kept
// directory `annuaire` (none before one was read) and the presence boards; no input or output.
void recalculer_annuaire_derive(coeur::EtatCoeur& e, const coeur::AnnuairePostes* annuaire,
                                const EtatPresences& presences);
// The same for the core: copies the kept directory, then the boards, each under its own lock alone, then
// writes the tables under the state's lock, unless a recompute that started later wrote them already. Call it
// with no lock held, after the change it follows.
void recalculer_annuaire_derive(coeur::Coeur& c);

// That recompute's two steps. First its rank, taken before its inputs are copied (a later rank has read
// inputs at least as new), and the inputs: the kept directory, then the boards.
struct RecalculAnnuaire {
    uint64_t rang = 0;
    std::optional<coeur::AnnuairePostes> annuaire;
    EtatPresences presences;
};
RecalculAnnuaire preparer_recalcul_annuaire(coeur::Coeur& c);
// Then, with the calls' state locked by the caller, the tables written from those inputs unless a recompute
// ranked after it was written already. True when written.
bool ecrire_recalcul_annuaire(ModulePostes& m, coeur::EtatCoeur& e, const RecalculAnnuaire& r);
// The same, then publishes the snapshot.
void recalculer_et_publier_annuaire_derive(coeur::Coeur& c);

}  // namespace tarvenn::postes
