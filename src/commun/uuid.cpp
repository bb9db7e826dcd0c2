/*
 * Draws bytes from the system and shapes 16 of them into a version-4 UUID, passing a failed draw
 * on as text.
 */
#include "commun/uuid.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "commun/erreur_systeme.h"
#include "commun/hex.h"

namespace tarvenn::commun {

std::expected<void, std::string> tirer_octets(std::span<std::uint8_t> octets) {
    // getentropy gives at most 256 bytes per call.
    while (!octets.empty()) {
        // Example: 600 bytes take three calls, of 256, 256 and 88. If a later call fails, the
        // earlier part is already filled.
        const std::size_t n = std::min<std::size_t>(octets.size(), 256);
        if (getentropy(octets.data(), n) != 0) {
            return std::unexpected("aléa du système indisponible : " + texte_erreur_systeme(errno));
        }
        octets = octets.subspan(n);
    }
    return {};
}

std::string uuid_v4_depuis(const std::array<std::uint8_t, 16>& octets) {
    std::array<std::uint8_t, 16> o = octets;
    // The high half of byte 6 becomes 4 (AB gives 4B), and the top two bits of byte 8 become 10
    // (FF gives BF).
    o[6] = static_cast<std::uint8_t>((o[6] & 0x0F) | 0x40);
    o[8] = static_cast<std::uint8_t>((o[8] & 0x3F) | 0x80);
    const std::string h = encoder_hex(o);
    return fmt::format("{}-{}-{}-{}-{}", h.substr(0, 8), h.substr(8, 4), h.substr(12, 4), h.substr(16, 4),
                       h.substr(20));
}

std::expected<std::string, std::string> nouvel_uuid_v4() {
    std::array<std::uint8_t, 16> octets{};
    if (auto r = tirer_octets(octets); !r) return std::unexpected(std::move(r.error()));
    return uuid_v4_depuis(octets);
}

}  // namespace tarvenn::commun
