// The program's modules, in the one order they are attached to a core: the program, banc, the benchmarks
// and the tests' core builder all call `attacher_modules` right after `Coeur::creer`, so a snapshot carries
// the same parts wherever it is built, and no module is ever created by whoever asks for it first.
//
// The order is that of their contributions to the snapshot and of their subscriptions to the core's
// events: the practice link, the switch, the supervision, the stations, the station messages, the video.
#pragma once

#include <functional>

#include "coeur/coeur.h"

namespace tarvenn::preparation {

// Attaches every module, then `aussi` (a test's own modules, after the program's), then closes the start-up:
// throws when a port of the core is left empty, or when called twice on one core.
void attacher_modules(coeur::Coeur& c, const std::function<void(coeur::Coeur&)>& aussi = {});

}  // namespace tarvenn::preparation
