#include "fakes/serveur_factice.h"

#include <chrono>
#include <stdexcept>

#include "fakes/attente.h"

namespace tarvenn::fakes {

namespace {

std::unique_ptr<httplib::Server> serveur_tls(const DossierTemporaire& dossier, const CertificatsFactices& c) {
    const auto certificat = dossier.ecrire("serveur.pem", c.certificat_pem);
    const auto cle = dossier.ecrire("serveur-cle.pem", c.cle_privee_pem);
    auto serveur = std::make_unique<httplib::SSLServer>(certificat.c_str(), cle.c_str());
    if (!serveur->is_valid()) throw std::runtime_error("serveur factice : contexte TLS invalide");
    return serveur;
}

}  // namespace

ServeurFactice::ServeurFactice(std::unique_ptr<httplib::Server> serveur, std::string schema)
    : serveur_(std::move(serveur)), schema_(std::move(schema)) {
    // One request per connection, answered with "Connection: close". A stop waits for every open connection's
    // worker, and a worker holding an idle kept-alive connection waits out the whole keep-alive time (a
    // second at least) before it sees the stop: every test paid that second at its end. A fresh connection
    // per request costs a few milliseconds, and no client can race a request against the server closing an
    // idle connection.
    serveur_->set_keep_alive_timeout(1);
    serveur_->set_keep_alive_max_count(1);
    // Headers and body leave in separate writes: without this, the body waits for the delayed ACK of the
    // headers.
    serveur_->set_tcp_nodelay(true);
}

ServeurFactice::~ServeurFactice() {
    arreter();
}

void ServeurFactice::demarrer() {
    if (fil_.joinable()) return;
    port_ = serveur_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("serveur factice : liaison impossible sur 127.0.0.1");
    fil_ = std::thread([this] {
        serveur_->listen_after_bind();
        fini_ = true;
    });
    if (!en_service()) throw std::runtime_error("serveur factice : démarrage impossible");
}

bool ServeurFactice::en_service() {
    // A stop requested before the loop runs would be lost (the loop would then serve for good): wait until it
    // serves or has returned. A loaded machine may take seconds to start the thread.
    return essai::attendre_que([&] { return serveur_->is_running() || fini_; }) && !fini_;
}

void ServeurFactice::arreter() {
    if (!fil_.joinable()) return;
    en_service();
    serveur_->stop();
    fil_.join();
}

std::string ServeurFactice::url(std::string_view chemin) const {
    return schema_ + "://127.0.0.1:" + std::to_string(port_) + std::string(chemin);
}

ServeurHttpFactice::ServeurHttpFactice() : ServeurFactice(std::make_unique<httplib::Server>(), "http") {}

ServeurHttpsFactice::ServeurHttpsFactice()
    : ServeurHttpsFactice(generer_certificats_factices(), std::make_unique<DossierTemporaire>()) {}

ServeurHttpsFactice::ServeurHttpsFactice(CertificatsFactices certificats,
                                         std::unique_ptr<DossierTemporaire> dossier)
    : ServeurFactice(serveur_tls(*dossier, certificats), "https"),
      certificats_(std::move(certificats)),
      dossier_(std::move(dossier)),
      fichier_ca_(dossier_->ecrire("autorite.pem", certificats_.autorite_pem)),
      fichier_certificat_((dossier_->chemin() / "serveur.pem").string()) {}

}  // namespace tarvenn::fakes
