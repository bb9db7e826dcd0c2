// The two process-wide tables of a shared station: the occupant token held per switch user, and the users
// whose occupant session the switch has ended. Each has its own mutex, held for one step only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::standard {

// 16 to 256 bytes, each 0x21 to 0x7E.
bool jeton_occupant_valide(std::string_view jeton);

// The token held for `utilisateur`, copied.
std::optional<std::string> jeton_occupant(std::string_view utilisateur);

// Stores a valid token for the user, replacing any earlier one; none or an invalid token removes the entry.
void retenir_jeton_occupant(std::string_view utilisateur, const std::optional<std::string>& jeton);

// Marks the user's occupant session as ended by the switch.
void marquer_session_occupant_terminee(std::string_view utilisateur);

// Takes the user out of the ended-session set; true when the name was there.
bool prendre_fin_session_occupant(std::string_view utilisateur);

}  // namespace tarvenn::standard
