// The settings that act on the desktop rather than on the phone core: start at login, the five global
// shortcuts (and the table of their identifiers), the mini window kept above the others.
#pragma once

#include "bureau/bureau.h"
#include "reglages/reglages.h"

namespace tarvenn::bureau {

// Without a previous record (start-up) everything is applied; otherwise only what changed, except the mini
// window's flag, applied every time. Every failure is ignored. Call it on the main thread.
void appliquer_reglages_systeme(Bureau& bureau, const Reglages* precedents, const Reglages& nouveaux);

}  // namespace tarvenn::bureau
