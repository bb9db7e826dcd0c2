// Fake services on 127.0.0.1 for the tests: a cpp-httplib server on an ephemeral port, in HTTPS with an
// authority generated at test time (its file is injected into our HTTP engine) or in plain HTTP.
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "fakes/certificats_factices.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn::fakes {

class ServeurFactice {
  public:
    virtual ~ServeurFactice();
    ServeurFactice(const ServeurFactice&) = delete;
    ServeurFactice& operator=(const ServeurFactice&) = delete;

    // Routes are registered here before `demarrer`.
    httplib::Server& routes() { return *serveur_; }

    // Binds 127.0.0.1 on a free port and serves on a thread of its own. Throws if it cannot bind.
    void demarrer();
    // Stops serving and waits for the thread; also done by the destructor. Handlers still running must
    // return.
    void arreter();

    int port() const { return port_; }
    // "scheme://127.0.0.1:port" followed by `chemin`.
    std::string url(std::string_view chemin = "/") const;

  protected:
    ServeurFactice(std::unique_ptr<httplib::Server> serveur, std::string schema);

  private:
    // Whether the serving loop runs, once it has started or returned.
    bool en_service();

    std::unique_ptr<httplib::Server> serveur_;
    std::string schema_;
    int port_ = -1;
    std::thread fil_;
    std::atomic<bool> fini_{false};  // the serving loop has returned
};

class ServeurHttpFactice final : public ServeurFactice {
  public:
    ServeurHttpFactice();
};

class ServeurHttpsFactice final : public ServeurFactice {
  public:
    // Generates the authority and the server certificate, then builds the server (not yet started).
    ServeurHttpsFactice();

    // The authority's PEM file: give it to the engine as the extra authorities.
    const std::string& fichier_ca() const { return fichier_ca_; }
    // The server certificate's PEM file, for pinning the certificate itself.
    const std::string& fichier_certificat() const { return fichier_certificat_; }
    // "sha256//…" of the server's public key, for pinning the key.
    const std::string& empreinte_cle() const { return certificats_.empreinte_cle; }

  private:
    ServeurHttpsFactice(CertificatsFactices certificats, std::unique_ptr<DossierTemporaire> dossier);

    CertificatsFactices certificats_;
    std::unique_ptr<DossierTemporaire> dossier_;
    std::string fichier_ca_;
    std::string fichier_certificat_;
};

}  // namespace tarvenn::fakes
