// The window commands: the small always-on-top call window in place of the main one, the main window's
// foreground flag in the core, and the launcher badge.
#pragma once

#include "bureau/bureau.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvenn::bureau {

// true: shows the mini window (created with the setting `miniToujoursDessus` when missing), then hides the
// main window; a creation failure is answered and changes nothing. false: closes it and brings "main"
// forward.
std::optional<std::string> mini_fenetre(Bureau& bureau, coeur::Coeur& c, bool active);

// Stores the flag; coming to the front asks for a directory reload (subject to its own 60 s rule).
void fenetre_active(Bureau& bureau, coeur::Coeur& c, bool active);

// Shows the count on the launcher (removes it at 0) when the application has a window.
void pastille_appels(Bureau& bureau, std::uint32_t nombre);

}  // namespace tarvenn::bureau
