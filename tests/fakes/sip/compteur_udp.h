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
#include <string>
#include <thread>

struct OpusDecoder;

namespace tarvenn::fakes::sip {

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
    explicit CompteurUdp(int prise);
    void lire();
    bool audible(uint16_t port, const unsigned char* rtp, std::size_t taille);

    int prise_ = -1;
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
