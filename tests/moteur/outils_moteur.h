// Helpers of the engine process tests: free loopback ports, connecting to a control port, waiting for a UDP
// listener, and finding processes whose command line names a folder.
#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvenn::moteur::test {

// A port free on 127.0.0.1 for both UDP and TCP (and the next one too when `paire`).
uint16_t port_libre(bool paire = false);
// Whether `port` of 127.0.0.1 can be taken now, in UDP and TCP (an engine that ended has let go of it).
bool port_disponible(uint16_t port);

// Up to 50 attempts 100 ms apart, like the engine supervisor; none when the port never answers.
std::optional<asio::ip::tcp::socket> connecter_controle(asio::io_context& contexte, uint16_t port);

// Whether a UDP socket is bound to 127.0.0.1:`port` now.
bool ecoute_udp(uint16_t port);

// Waits until a UDP socket is bound to 127.0.0.1:`port`.
bool attendre_ecoute_udp(uint16_t port, std::chrono::milliseconds limite);

// The local addresses (as in /proc/net/tcp and tcp6, e.g. "0100007F") listening on TCP `port`.
std::vector<std::string> ecoutes_tcp(uint16_t port);

// The processes of ours whose command line holds `texte`.
std::vector<int> processus_contenant(const std::string& texte);

}  // namespace tarvenn::moteur::test
