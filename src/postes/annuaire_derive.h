// The tables the core derives from the switch directory, the settings and the organisations learnt from
// presence boards: line to name, recording choice, closed outgoing lines, station names and firms, the
// station view, transfer destinations, members and assistant, and the names of open station calls.
#pragma once

#include "coeur/coeur.h"

namespace tarvenn::postes {

// Recomputes every derived table from scratch (state locked by the caller; no input or output).
void recalculer_annuaire_derive(coeur::EtatCoeur& e);

}  // namespace tarvenn::postes
