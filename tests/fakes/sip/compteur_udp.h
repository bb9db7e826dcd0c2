// Counts the RTP packets that cross the loopback interface towards given ports, as a packet socket sees
// them: what a held party really receives, whatever the engines say. Needs the right to open a packet socket
// (root, or CAP_NET_RAW); `ouvrir` says why when it cannot.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct OpusDecoder;

namespace tarvenn::fakes::sip {

// A UDP datagram seen on the loopback interface, dated by the kernel.
struct PaquetUdp {
    uint16_t source = 0;
    uint16_t destination = 0;
    const unsigned char* charge = nullptr;
    std::size_t taille = 0;
    std::chrono::system_clock::time_point date;
};

// A packet socket on the loopback interface: each UDP datagram that crosses it, once.
class PriseBoucle {
  public:
    static std::expected<PriseBoucle, std::string> ouvrir();
    PriseBoucle(PriseBoucle&& autre) noexcept;
    PriseBoucle& operator=(PriseBoucle&&) = delete;
    ~PriseBoucle();
    // The next datagram within `attente`, valid until the next call; none when none came.
    std::optional<PaquetUdp> lire(std::chrono::milliseconds attente);

  private:
    explicit PriseBoucle(int prise) : prise_(prise), zone_(65536) {}
    int prise_ = -1;
    std::vector<unsigned char> zone_;
};

// A sound packet of RTP (version 2, at least its fixed header), never an RTCP report, which may share the
// port (its packet types 200-204 read as 72-76 once the marker bit is masked).
bool paquet_rtp(const unsigned char* charge, std::size_t taille);
// Whether a G.711 sound packet carries something audible (a sample above -40 dBFS); none for another payload.
std::optional<bool> son_g711(const unsigned char* rtp, std::size_t taille);

class CompteurUdp {
  public:
    static std::expected<std::unique_ptr<CompteurUdp>, std::string> ouvrir();
    ~CompteurUdp();

    // How many RTP packets (sound, never RTCP reports) reached `port` on 127.0.0.1 so far.
    uint64_t recus(uint16_t port) const;
    // Of those, how many carry something audible: a sample above -40 dBFS once decoded (G.711, or Opus for
    // a dynamic payload type); a packet that does not decode counts as heard.
    uint64_t audibles(uint16_t port) const;

  private:
    explicit CompteurUdp(PriseBoucle prise);
    void lire();
    bool audible(uint16_t port, const unsigned char* rtp, std::size_t taille);

    PriseBoucle prise_;
    std::atomic<bool> actif_{true};
    mutable std::mutex mutex_;
    std::map<uint16_t, uint64_t> recus_;
    std::map<uint16_t, uint64_t> audibles_;
    // One Opus decoder a port, and when it last decoded, used by the reading thread only.
    struct Decodeur {
        std::shared_ptr<::OpusDecoder> etat;
        std::chrono::steady_clock::time_point dernier;
    };
    std::map<uint16_t, Decodeur> decodeurs_;
    std::thread lecteur_;
};

}  // namespace tarvenn::fakes::sip
