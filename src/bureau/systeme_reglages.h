// The settings that act on the desktop rather than on the phone core: start at login, the five global
// shortcuts (and the table of their identifiers), the mini window kept above the others.
#pragma once

#include "bureau/bureau.h"
#include "reglages/reglages.h"

namespace tarvenn::bureau {

// Without a previous record (start-up) everything is applied; otherwise only what changed, except the mini
// window's flag, applied every time. Every failure is ignored (a failure of the entry is logged).
// This one does both sides below; call it on the main thread.
void appliquer_reglages_systeme(Bureau& bureau, const Reglages* precedents, const Reglages& nouveaux);

// Start at login: the wish is taken in the caller's order and the entry aligned with it away from the
// calling thread (`ServicesBureau::hors_thread_principal`). The alignments run one at a time and each
// follows the last wish taken, so the entry ends on the last change whatever order they run in.
void aligner_demarrage_session(Bureau& bureau, const Reglages* precedents, const Reglages& nouveaux);

// The shortcuts and the mini window: call it on the main thread.
void appliquer_reglages_fenetres(Bureau& bureau, const Reglages* precedents, const Reglages& nouveaux);

}  // namespace tarvenn::bureau
