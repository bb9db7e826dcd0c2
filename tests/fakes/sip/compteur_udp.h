// Counts the RTP packets that cross the loopback interface towards given ports, as a packet socket sees
// them: what a held party really receives, whatever the engines say. Needs the right to open a packet socket
// (root, or CAP_NET_RAW); `ouvrir` says why when it cannot.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tarvenn::fakes::sip {

class CompteurUdp {
  public:
    static std::expected<std::unique_ptr<CompteurUdp>, std::string> ouvrir();
    ~CompteurUdp();

    // How many RTP packets (sound, never RTCP reports) reached `port` on 127.0.0.1 so far.
    uint64_t recus(uint16_t port) const;

  private:
    explicit CompteurUdp(int prise);
    void lire();

    int prise_ = -1;
    std::atomic<bool> actif_{true};
    mutable std::mutex mutex_;
    std::map<uint16_t, uint64_t> recus_;
    std::thread lecteur_;
};

}  // namespace tarvenn::fakes::sip
