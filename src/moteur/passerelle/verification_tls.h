// The switch's certificate check the engine 1.0 does not make: a TLS handshake of the gateway's own with the
// account's server, verified against the trust file (or the system's authorities) and the server's name.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tarvenn::moteur::passerelle {

// Succeeds when `hote`:`port` completes a TLS handshake whose certificate chains to `fichier_ca` (the
// system's authorities when none) and names `hote` (a DNS name or an IP address). The failure is a French
// text naming the server and the reason; a server that cannot be reached within `delai` fails too.
asio::awaitable<std::expected<void, std::string>> verifier_certificat_serveur(
    std::string hote, uint16_t port, std::optional<std::filesystem::path> fichier_ca,
    std::chrono::milliseconds delai);

}  // namespace tarvenn::moteur::passerelle
