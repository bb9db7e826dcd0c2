// Holding calls and taking them back: the one maker of the core's holds and resumes, with at most one of them
// per call on its way to the engine, and the rule that a call taken or answered leaves every other call held.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coeur/effet.h"
#include "coeur/table_appels.h"

namespace tarvenn::coeur {

// The call shows `phase` (`attente` or `transfert`: held; `en_cours`: live) and the engine gets the hold or
// resume that matches, unless one of this call's is on its way: its answer then sends the latest wish
// (`attente_repondue`). Every hold and resume of the core goes through here. Called with the state locked.
Effets vouloir_attente(Appel& appel, PhaseAppel phase);

// Holds every open live call with an engine id but those of `garde` (a call, and the members of its
// conference with it; none: every live call). Called with the state locked.
// `pour`: the call being answered or taken back that holds them, kept on each (`reprendre_tenus_pour`).
Effets tenir_les_autres(TableAppels& table, Appel* garde, const std::optional<std::string>& pour = {});

// The calls that go together with `appel` on hold and back: itself, and every open member of its conference.
std::vector<Appel*> appels_ensemble(TableAppels& table, Appel& appel);

// The engine answered a hold or resume of the call `id_moteur` (`refus`: its refusal). Accepted: when the
// user's clicks changed the wish since, the latest wish is sent. Refused: the call shows what the wire still
// has (live after a refused hold, held after a refused resume) and the user is told. Called with the state
// locked.
Effets attente_repondue(TableAppels& table, std::string_view id_moteur,
                        const std::optional<std::string>& refus);

// A call the user took (answered from the window, or taken back from hold) ended, or its answer failed. When
// no other call is live: ended unanswered (before the engine took it, or as its caller hung up across the
// answer), the calls held for it are taken back; answered, they stay held and the user is told who waits on
// hold (a message naming them). Called with the state locked.
Effets reprendre_tenus_pour(TableAppels& table, const Appel& abandonne);

}  // namespace tarvenn::coeur
