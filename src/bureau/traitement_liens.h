// Handling of deep links: the repeat rule, the main window brought forward, then the token handed to the
// interface (event `lien_v2` and the pending slot) or the call started through the core.
#pragma once

#include "bureau/bureau.h"
#include "cadre/porte_commandes.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::bureau {

// Handles one link; an unrecognised, refused or repeated link does nothing at all (no log, no window).
void traiter_lien(Bureau& bureau, std::string_view texte);

// The program's own arguments at start-up: every one after the first that does not begin with "--".
void traiter_liens_lancement(Bureau& bureau, const std::vector<std::string>& arguments);

// A second launch: the main window comes forward, then every argument after the first goes to `traiter_lien`.
void traiter_seconde_instance(Bureau& bureau, const std::vector<std::string>& arguments);

// Takes the pending token link, leaving the slot empty: its JSON form, or null.
commun::Json prendre_lien_en_attente(const cadre::EtatsApplication& etats);

}  // namespace tarvenn::bureau
