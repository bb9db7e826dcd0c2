#include "fakes/sip/compteur_udp.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tarvenn::fakes::sip {

std::expected<std::unique_ptr<CompteurUdp>, std::string> CompteurUdp::ouvrir() {
    const int prise = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (prise < 0) return std::unexpected(std::string("pas de prise de paquets : ") + std::strerror(errno));
    sockaddr_ll adresse{};
    adresse.sll_family = AF_PACKET;
    adresse.sll_protocol = htons(ETH_P_IP);
    adresse.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    if (adresse.sll_ifindex == 0 ||
        ::bind(prise, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0) {
        ::close(prise);
        return std::unexpected(std::string("boucle locale introuvable"));
    }
    return std::unique_ptr<CompteurUdp>(new CompteurUdp(prise));
}

CompteurUdp::CompteurUdp(int prise) : prise_(prise), lecteur_([this] { lire(); }) {}

CompteurUdp::~CompteurUdp() {
    actif_ = false;
    lecteur_.join();
    ::close(prise_);
}

uint64_t CompteurUdp::recus(uint16_t port) const {
    std::lock_guard verrou(mutex_);
    auto it = recus_.find(port);
    return it == recus_.end() ? 0 : it->second;
}

void CompteurUdp::lire() {
    std::array<unsigned char, 65536> zone;
    while (actif_) {
        pollfd p{prise_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        sockaddr_ll de{};
        socklen_t taille_de = sizeof de;
        const auto n = ::recvfrom(prise_, zone.data(), zone.size(), 0, reinterpret_cast<sockaddr*>(&de),
                                  &taille_de);
        // On the loopback each datagram is seen going out and coming in: count it once.
        if (n < static_cast<ssize_t>(sizeof(iphdr)) || de.sll_pkttype == PACKET_OUTGOING) continue;
        iphdr ip;
        std::memcpy(&ip, zone.data(), sizeof ip);
        const std::size_t entete = ip.ihl * 4u;
        if (ip.protocol != IPPROTO_UDP || n < static_cast<ssize_t>(entete + sizeof(udphdr))) continue;
        udphdr udp;
        std::memcpy(&udp, zone.data() + entete, sizeof udp);
        // Sound only: an RTP packet (version 2, at least its fixed header), never an RTCP report, which
        // may share the port (its packet types 200-204 read as 72-76 once the marker bit is masked).
        const auto* charge = zone.data() + entete + sizeof(udphdr);
        const auto taille_charge = n - static_cast<ssize_t>(entete + sizeof(udphdr));
        if (taille_charge < 12 || (charge[0] >> 6) != 2) continue;
        if (const auto type = charge[1] & 0x7f; type >= 72 && type <= 76) continue;
        std::lock_guard verrou(mutex_);
        ++recus_[ntohs(udp.dest)];
    }
}

}  // namespace tarvenn::fakes::sip
