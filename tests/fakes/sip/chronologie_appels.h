// When things cross the loopback interface for the calls one engine places, dated by the kernel as a packet
// socket sees them: for each call (its INVITE sent from the engine's SIP port), the 200 that answers it, the
// ACK the engine sends (it reports the call established right after), and the first sound packet the engine
// sends from the RTP port its offer gave, and the first that carries sound (G.711). Needs the right to open a packet socket (root, or CAP_NET_RAW).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/sip/compteur_udp.h"

namespace tarvenn::fakes::sip {

class ChronologieAppels {
  public:
    using Instant = std::chrono::system_clock::time_point;
    struct Appel {
        std::string id;
        uint16_t port_rtp = 0;
        std::optional<Instant> invite, reponse, ack, premier_rtp, premier_son;
    };

    // Watches the calls placed from the engine listening on 127.0.0.1:`port_sip`.
    static std::expected<std::unique_ptr<ChronologieAppels>, std::string> ouvrir(uint16_t port_sip);
    ~ChronologieAppels();

    // The calls seen so far, in the order of their first INVITE.
    std::vector<Appel> appels() const;

  private:
    ChronologieAppels(PriseBoucle prise, uint16_t port_sip);
    void lire();
    void paquet(const PaquetUdp& p);

    PriseBoucle prise_;
    uint16_t port_sip_;
    std::atomic<bool> actif_{true};
    mutable std::mutex mutex_;
    std::vector<Appel> appels_;
    std::thread lecteur_;
};

}  // namespace tarvenn::fakes::sip
