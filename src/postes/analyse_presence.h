// Reading the presence board: the strict record rules (object or table-order array, defaults, no member
// twice, no wrong type) and the fill of empty state labels from the board's label table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "postes/presence.h"

namespace tarvenn::postes {

// The board read from an answer body (leading and trailing blanks allowed); none when it does not read.
// Empty state labels of `postes` and `moi` are filled from `libelles`.
std::optional<Presence> lire_reponse_presence(std::string_view corps);

}  // namespace tarvenn::postes
