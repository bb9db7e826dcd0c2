// What the core keeps of the presence boards, behind a lock of its own: the station's own board as last read
// from the switch, and the firms learnt from the boards by organisation. Neither is saved.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "postes/presence.h"

namespace tarvenn::postes {

struct EtatPresences {
    // None until a read succeeded.
    std::optional<Presence> presence_poste;
    // Organisation -> firm, kept for the run; the directory's own firms are added to it in the derived
    // tables.
    std::map<std::string, std::string> organisations_presence;
};

}  // namespace tarvenn::postes
