// The tables the core derives from the switch directory, the settings and the organisations learnt from
// presence boards: line to name, recording choice, closed outgoing lines, station names and firms, the
// station view, transfer destinations, members and assistant, and the names of open station calls.
#pragma once

#include "coeur/coeur.h"

namespace tarvenn::postes {

struct EtatPresences;

// Recomputes every derived table from scratch from the calls' state, the switch's kept directory and the
// presence boards (all locked by the caller; no input or output).
void recalculer_annuaire_derive(coeur::EtatCoeur& e, standard::CacheStandard& cache,
                                const EtatPresences& presences);
// The same with the calls' state locked by the caller: takes the switch's cache, then the boards, for the
// while.
void recalculer_annuaire_derive(coeur::Coeur& c, coeur::EtatCoeur& e);

}  // namespace tarvenn::postes
