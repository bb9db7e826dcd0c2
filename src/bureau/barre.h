// The tray icon (a StatusNotifierItem through the desktop's indicator library) with its menu "Afficher
// Tarvenn Phone", "Ne pas déranger" (a check item), a separator and "Quitter".
#pragma once

#include "bureau/bureau.h"
#include "bureau/sorties_application.h"

#include <expected>
#include <memory>
#include <string>

namespace tarvenn::bureau {

class Barre;

// Builds the icon on the main thread: identifier "tarvenn", title "Tarvenn Phone", the window icon, the menu
// with the do-not-disturb item ticked as `ne_pas_deranger` says. Menu choices go to `sur_menu_barre`; the
// outputs' tick setter is bound to the check item, and the outputs keep the icon alive.
std::expected<std::shared_ptr<Barre>, std::string> construire_menu_barre(std::weak_ptr<Bureau> bureau,
                                                                         SortiesApplication& sorties,
                                                                         bool ne_pas_deranger);

}  // namespace tarvenn::bureau
