// Binds the native commands' events (position sharing and the like) to the application's windows, from
// setup until the application ends; afterwards they are dropped.
#pragma once

#include "cadre/application.h"

namespace tarvenn {

void placer_emission_natif(cadre::Application& application);

// Called at the end of the run: no event goes to the windows any more.
void fermer_emission_natif(cadre::Application& application);

}  // namespace tarvenn
