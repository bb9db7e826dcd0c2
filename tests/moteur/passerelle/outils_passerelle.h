// Helpers of the gateway tests: a TLS server on 127.0.0.1 that completes handshakes with a given certificate,
// and a TCP port nobody listens on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "fakes/dossier_temporaire.h"

namespace tarvenn::moteur::passerelle::test {

class ServeurTls {
  public:
    // Serves handshakes with `certificat_pem` and `cle_pem` until destroyed; null when it cannot start.
    static std::unique_ptr<ServeurTls> lancer(const fakes::DossierTemporaire& dossier,
                                              const std::string& certificat_pem, const std::string& cle_pem);
    ~ServeurTls();

    uint16_t port = 0;

  private:
    ServeurTls() = default;
    void boucle();

    void* contexte_ = nullptr;
    int ecoute_ = -1;
    std::atomic<bool> arret_{false};
    std::thread fil_;
};

// A TCP port on 127.0.0.1 free when asked.
uint16_t port_tcp_libre();

}  // namespace tarvenn::moteur::passerelle::test
