/*
 * Checks an identifier byte by byte and makes new ones that satisfy the same check, since 32
 * characters from 0-9 and a-f fit both its length and its alphabet.
 */
#include "moteur/identifiants.h"

#include <array>
#include <cstdint>

#include "commun/hex.h"
#include "commun/uuid.h"

namespace tarvenn::moteur {

bool identifiant_valide(std::string_view texte) {
    if (texte.size() < 8 || texte.size() > 64) return false;
    // Explicit ASCII ranges keep the locale out of it and refuse each byte of an accented UTF-8
    // letter.
    for (char c : texte) {
        bool permis = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
        if (!permis) return false;
    }
    return true;
}

std::expected<std::string, std::string> identifiant_aleatoire() {
    std::array<uint8_t, 16> octets{};
    if (auto r = commun::tirer_octets(octets); !r) return std::unexpected(r.error());
    return commun::encoder_hex(std::span<const std::uint8_t>(octets));
}

}  // namespace tarvenn::moteur
