#include "fakes/sip/compteur_udp.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <opus/opus.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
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

uint64_t CompteurUdp::audibles(uint16_t port) const {
    std::lock_guard verrou(mutex_);
    auto it = audibles_.find(port);
    return it == audibles_.end() ? 0 : it->second;
}

namespace {

// The magnitude of a G.711 sample, on the 16-bit scale (ITU-T G.711's expansion).
int amplitude_ulaw(unsigned char octet) {
    const unsigned char u = ~octet;
    const int exposant = (u >> 4) & 0x07;
    return ((((u & 0x0f) << 3) + 0x84) << exposant) - 0x84;
}

int amplitude_alaw(unsigned char octet) {
    const unsigned char a = octet ^ 0x55;
    const int exposant = (a >> 4) & 0x07;
    const int mantisse = a & 0x0f;
    return exposant == 0 ? (mantisse << 4) + 8 : ((mantisse << 4) + 0x108) << (exposant - 1);
}

// -40 dBFS: far below any voice or tone, far above the encoding of digital silence.
constexpr int seuil_audible = 328;

}  // namespace

bool CompteurUdp::audible(uint16_t port, const unsigned char* rtp, std::size_t taille) {
    std::size_t entete = 12 + 4u * (rtp[0] & 0x0f);
    if ((rtp[0] & 0x10) && taille >= entete + 4) entete += 4 + 4u * ((rtp[entete + 2] << 8) | rtp[entete + 3]);
    if (entete >= taille) return false;
    const auto type = rtp[1] & 0x7f;
    if (type == 0 || type == 8) {
        for (std::size_t i = entete; i < taille; ++i)
            if ((type == 0 ? amplitude_ulaw(rtp[i]) : amplitude_alaw(rtp[i])) > seuil_audible) return true;
        return false;
    }
    auto& decodeur = decodeurs_[port];
    const auto maintenant = std::chrono::steady_clock::now();
    if (!decodeur.etat) {
        int erreur = 0;
        decodeur.etat.reset(::opus_decoder_create(48000, 2, &erreur), ::opus_decoder_destroy);
        if (!decodeur.etat) return true;
    } else if (maintenant - decodeur.dernier > std::chrono::milliseconds(100)) {
        // After a pause (a hold), what the decoder still holds of the sound before it is not in this packet.
        ::opus_decoder_ctl(decodeur.etat.get(), OPUS_RESET_STATE);
    }
    decodeur.dernier = maintenant;
    std::array<opus_int16, 5760 * 2> pcm;
    const int n = ::opus_decode(decodeur.etat.get(), rtp + entete, static_cast<opus_int32>(taille - entete),
                                pcm.data(), 5760, 0);
    if (n <= 0) return true;
    return std::any_of(pcm.begin(), pcm.begin() + 2 * n, [](opus_int16 x) { return std::abs(x) > seuil_audible; });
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
        const bool entendu = audible(ntohs(udp.dest), charge, static_cast<std::size_t>(taille_charge));
        std::lock_guard verrou(mutex_);
        ++recus_[ntohs(udp.dest)];
        if (entendu) ++audibles_[ntohs(udp.dest)];
    }
}

}  // namespace tarvenn::fakes::sip
