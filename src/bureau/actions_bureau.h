// What the tray menu's items and the global shortcuts do: show the window, toggle do-not-disturb, quit; and
// answer, hang up, mute, open the dial pad or the transfer screen for the calls of a fresh snapshot.
#pragma once

#include "bureau/bureau.h"

#include <cstdint>
#include <string_view>

namespace tarvenn::bureau {

// A tray menu item was chosen: "afficher", "npd" or "quitter"; any other identifier is ignored.
void sur_menu_barre(Bureau& bureau, std::string_view identifiant);

// A registered global shortcut was pressed (releases never reach here): its action from the table of
// `RaccourcisEnregistres`, acted on the first call that fits. Only a refused answer is shown to the user.
void sur_raccourci_global(Bureau& bureau, std::uint32_t identifiant);

}  // namespace tarvenn::bureau
