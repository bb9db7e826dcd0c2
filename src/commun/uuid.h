// Random identifiers: bytes drawn from the system's entropy source (getentropy) and version-4 UUIDs written
// in lower case with hyphens.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace tarvenn::commun {

// Fills `octets` from getentropy; the error text is French and names the system error.
std::expected<void, std::string> tirer_octets(std::span<std::uint8_t> octets);

// The version-4 UUID made of these 16 bytes: the version and variant bits are set, the rest kept.
std::string uuid_v4_depuis(const std::array<std::uint8_t, 16>& octets);

// A fresh version-4 UUID from 16 drawn bytes.
std::expected<std::string, std::string> nouvel_uuid_v4();

}  // namespace tarvenn::commun
