/*
 * Reads UDP datagrams off the loopback and counts, by destination port, the RTP packets and those
 * that carry audible sound. `PriseBoucle` turns a received frame into a `PaquetUdp` whose payload
 * points into its own buffer, so a packet must be used before the next read. `CompteurUdp` reads
 * on its own thread: it drops what is not RTP, judges the sound, then raises the counters under
 * `mutex_`. The Opus decoders stay outside that lock because the reading thread alone uses them.
 */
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
#include <utility>

namespace tarvenn::fakes::sip {

std::expected<PriseBoucle, std::string> PriseBoucle::ouvrir() {
    // SOCK_DGRAM removes the link-level header, so what is received starts at the IP header, which
    // `lire` relies on.
    const int prise = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (prise < 0) return std::unexpected(std::string("pas de prise de paquets : ") + std::strerror(errno));
    sockaddr_ll adresse{};
    adresse.sll_family = AF_PACKET;
    adresse.sll_protocol = htons(ETH_P_IP);
    adresse.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    const int oui = 1;
    // Index 0 means that "lo" was not found; bound with it, a packet socket would listen on every
    // interface.
    if (adresse.sll_ifindex == 0 ||
        ::bind(prise, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0 ||
        ::setsockopt(prise, SOL_SOCKET, SO_TIMESTAMPNS, &oui, sizeof oui) != 0) {
        ::close(prise);
        return std::unexpected(std::string("boucle locale introuvable"));
    }
    return PriseBoucle(prise);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
PriseBoucle::PriseBoucle(PriseBoucle&& autre) noexcept
    : prise_(std::exchange(autre.prise_, -1)), zone_(std::move(autre.zone_)) {}

PriseBoucle::~PriseBoucle() {
    if (prise_ >= 0) ::close(prise_);
}

// None is also returned for a frame that is passed over (outgoing copy, not UDP, too short),
// possibly well before `attente` has run out. Callers therefore loop instead of taking none as the
// end of the wait.
std::optional<PaquetUdp> PriseBoucle::lire(std::chrono::milliseconds attente) {
    pollfd p{prise_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(attente.count())) <= 0) return std::nullopt;
    sockaddr_ll de{};
    iovec morceau{zone_.data(), zone_.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> controle{};
    msghdr message{};
    message.msg_name = &de;
    message.msg_namelen = sizeof de;
    message.msg_iov = &morceau;
    message.msg_iovlen = 1;
    message.msg_control = controle.data();
    message.msg_controllen = controle.size();
    const auto n = ::recvmsg(prise_, &message, 0);
    // On the loopback each datagram is seen going out and coming in: once.
    if (n < static_cast<ssize_t>(sizeof(iphdr)) || de.sll_pkttype == PACKET_OUTGOING) return std::nullopt;
    iphdr ip;
    std::memcpy(&ip, zone_.data(), sizeof ip);
    // The header length is counted in 32-bit words: 5 gives 20 bytes, so the UDP header is at 20
    // and the payload at 28. IP options push both further.
    const std::size_t entete = ip.ihl * 4u;
    if (ip.protocol != IPPROTO_UDP || n < static_cast<ssize_t>(entete + sizeof(udphdr))) return std::nullopt;
    udphdr udp;
    std::memcpy(&udp, zone_.data() + entete, sizeof udp);
    // The current time stands in until the kernel's timestamp, when there is one among the control
    // messages, replaces it.
    PaquetUdp paquet{ntohs(udp.source), ntohs(udp.dest), zone_.data() + entete + sizeof(udphdr),
                     static_cast<std::size_t>(n) - entete - sizeof(udphdr), std::chrono::system_clock::now()};
    for (auto* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
            timespec t;
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            paquet.date = std::chrono::system_clock::time_point(std::chrono::duration_cast<
                std::chrono::system_clock::duration>(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
        }
    return paquet;
}

bool paquet_rtp(const unsigned char* charge, std::size_t taille) {
    if (taille < 12 || (charge[0] >> 6) != 2) return false;
    const auto type = charge[1] & 0x7f;
    return type < 72 || type > 76;
}

std::expected<std::unique_ptr<CompteurUdp>, std::string> CompteurUdp::ouvrir() {
    auto prise = PriseBoucle::ouvrir();
    if (!prise) return std::unexpected(prise.error());
    return std::unique_ptr<CompteurUdp>(new CompteurUdp(std::move(*prise)));
}

CompteurUdp::CompteurUdp(PriseBoucle prise) : prise_(std::move(prise)), lecteur_([this] { lire(); }) {}

CompteurUdp::~CompteurUdp() {
    actif_ = false;
    lecteur_.join();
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
    // The code is stored inverted, and the sign bit is left out since only the magnitude counts.
    // 0xFF becomes 0 and gives 0, digital silence; 0x80 becomes 0x7F and gives (252 << 7) - 132 =
    // 32124.
    const unsigned char u = ~octet;
    const int exposant = (u >> 4) & 0x07;
    return ((((u & 0x0f) << 3) + 0x84) << exposant) - 0x84;
}

// A-law has no zero: its quietest code 0xD5 becomes 0x80 and gives 8, still far under the
// threshold.
int amplitude_alaw(unsigned char octet) {
    const unsigned char a = octet ^ 0x55;
    const int exposant = (a >> 4) & 0x07;
    const int mantisse = a & 0x0f;
    return exposant == 0 ? (mantisse << 4) + 8 : ((mantisse << 4) + 0x108) << (exposant - 1);
}

// -40 dBFS: far below any voice or tone, far above the encoding of digital silence.
constexpr int seuil_audible = 328;

}  // namespace

// The first two bytes are read without a length check, so the packet must have passed `paquet_rtp`
// first.
std::optional<bool> son_g711(const unsigned char* rtp, std::size_t taille) {
    std::size_t entete = 12 + 4u * (rtp[0] & 0x0f);
    // Each contributing source adds 4 bytes to the fixed 12, and an extension adds its 4-byte
    // header plus the words it announces: no source and a one-word extension put the sound at 12 +
    // 4 + 4 = 20.
    if ((rtp[0] & 0x10) && taille >= entete + 4) entete += 4 + 4u * ((rtp[entete + 2] << 8) | rtp[entete + 3]);
    const auto type = rtp[1] & 0x7f;
    if (type != 0 && type != 8) return std::nullopt;
    for (std::size_t i = entete; i < taille; ++i)
        if ((type == 0 ? amplitude_ulaw(rtp[i]) : amplitude_alaw(rtp[i])) > seuil_audible) return true;
    return false;
}

bool CompteurUdp::audible(uint16_t port, const unsigned char* rtp, std::size_t taille) {
    std::size_t entete = 12 + 4u * (rtp[0] & 0x0f);
    if ((rtp[0] & 0x10) && taille >= entete + 4) entete += 4 + 4u * ((rtp[entete + 2] << 8) | rtp[entete + 3]);
    if (entete >= taille) return false;
    // None here means a payload type other than 0 or 8, and such a packet goes on to the Opus
    // decoder.
    if (auto g711 = son_g711(rtp, taille)) return *g711;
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
    // 5760 samples a channel are 120 ms at 48 kHz, the longest an Opus packet can last, for two
    // interleaved channels.
    std::array<opus_int16, 5760 * 2> pcm;
    const int n = ::opus_decode(decodeur.etat.get(), rtp + entete, static_cast<opus_int32>(taille - entete),
                                pcm.data(), 5760, 0);
    if (n <= 0) return true;
    // `n` counts samples per channel: a 20 ms packet gives 960, so 1920 values are looked at and
    // the unfilled rest of the array is not.
    return std::any_of(pcm.begin(), pcm.begin() + 2 * n, [](opus_int16 x) { return std::abs(x) > seuil_audible; });
}

void CompteurUdp::lire() {
    while (actif_) {
        auto p = prise_.lire(std::chrono::milliseconds(50));
        if (!p || !paquet_rtp(p->charge, p->taille)) continue;
        // The decoding is done before the lock is taken, so a test reading the counters does not
        // wait for it.
        const bool entendu = audible(p->destination, p->charge, p->taille);
        std::lock_guard verrou(mutex_);
        ++recus_[p->destination];
        if (entendu) ++audibles_[p->destination];
    }
}

}  // namespace tarvenn::fakes::sip
