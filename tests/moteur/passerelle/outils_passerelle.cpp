/*
 * Runs a small TLS server on loopback for tests, and finds a free TCP port with the same listening
 * helper. A single thread takes one connection at a time, attempts the handshake and closes it,
 * exchanging no application data. That thread shares the context and the listening socket with the
 * object that owns it, so both exist before it starts and outlive it.
 */
#include "outils_passerelle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvenn::moteur::passerelle::test {

namespace {

// The port in the address stays 0, so the kernel picks a free one and getsockname reads it back.
// On failure returns -1 and leaves `port` untouched.
int ecoute_locale(uint16_t& port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int un = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t t = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &t) != 0) {
        close(s);
        return -1;
    }
    port = ntohs(a.sin_port);
    return s;
}

}  // namespace

std::unique_ptr<ServeurTls> ServeurTls::lancer(const fakes::DossierTemporaire& dossier,
                                               const std::string& certificat_pem,
                                               const std::string& cle_pem) {
    auto certificat = dossier.ecrire("serveur-tls.pem", certificat_pem);
    auto cle = dossier.ecrire("serveur-tls.key", cle_pem);
    // A client that hangs up right after its check must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    // Owned from here on, so each early return below lets the destructor free what was already set
    // up.
    std::unique_ptr<ServeurTls> serveur(new ServeurTls());
    SSL_CTX* contexte = SSL_CTX_new(TLS_server_method());
    serveur->contexte_ = contexte;
    if (contexte == nullptr || SSL_CTX_use_certificate_chain_file(contexte, certificat.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(contexte, cle.c_str(), SSL_FILETYPE_PEM) != 1)
        return nullptr;
    serveur->ecoute_ = ecoute_locale(serveur->port);
    if (serveur->ecoute_ < 0) return nullptr;
    serveur->fil_ = std::thread([s = serveur.get()] { s->boucle(); });
    return serveur;
}

ServeurTls::~ServeurTls() {
    arret_ = true;
    // Joined first, since the loop still uses the socket and the context released below.
    if (fil_.joinable()) fil_.join();
    if (ecoute_ >= 0) close(ecoute_);
    SSL_CTX_free(static_cast<SSL_CTX*>(contexte_));
}

void ServeurTls::boucle() {
    while (!arret_) {
        pollfd p{ecoute_, POLLIN, 0};
        // Wakes every 50 ms without a client, to notice `arret_`.
        if (poll(&p, 1, 50) <= 0) continue;
        int connexion = accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connexion < 0) continue;
        // Bounds each read to 2 s, so a silent client cannot hold up the loop, and with it the
        // destructor's join, forever.
        timeval limite{2, 0};
        setsockopt(connexion, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(contexte_));
        SSL_set_fd(ssl, connexion);
        if (SSL_accept(ssl) == 1) SSL_shutdown(ssl);
        SSL_free(ssl);
        close(connexion);
    }
}

// Returns 0 when no socket could listen.
uint16_t port_tcp_libre() {
    uint16_t port = 0;
    int s = ecoute_locale(port);
    if (s >= 0) close(s);
    return port;
}

}  // namespace tarvenn::moteur::passerelle::test
