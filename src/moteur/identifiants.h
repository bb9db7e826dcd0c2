// Identifiers shared with the station messaging: the rule a received identifier must follow, and fresh
// random identifiers.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tarvenn::moteur {

// 8 to 64 bytes of ASCII letters, digits, "-" and "_".
bool identifiant_valide(std::string_view texte);

// 32 lower-case hexadecimal characters from 16 random bytes.
std::expected<std::string, std::string> identifiant_aleatoire();

}  // namespace tarvenn::moteur
