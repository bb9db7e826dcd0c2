/*
 * Answers scripted HTTP/1.1 requests on a loopback port, over plain sockets or TLS, with one
 * thread accepting and one more per connection. The accept thread registers each socket and starts
 * its thread, which buffers bytes until a request is complete, records it, then asks the script
 * for an answer or for a silent close. The mutex guards the stop flag, the open sockets and the
 * recorded requests. Destruction sets the flag and shuts the sockets down to unblock the threads,
 * then joins them before freeing what they use.
 */
#include "fakes/serveur_brut.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "fakes/certificats_factices.h"

namespace tarvenn::fakes {

namespace {

// The value of header `nom` (any case) in the head `tete`, or none.
std::optional<std::string> en_tete(std::string_view tete, std::string_view nom) {
    const auto minuscules = [](std::string_view s) {
        std::string m(s);
        std::ranges::transform(m, m.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return m;
    };
    const std::string cherche = minuscules(nom) + ":";
    // Starting at the first line break skips the request line. The last header has no line break
    // after it, as the caller cuts the head before the blank line: `fin` is then npos, the line
    // runs to the end and the loop stops.
    for (std::size_t debut = tete.find("\r\n"); debut != std::string_view::npos;) {
        debut += 2;
        const auto fin = tete.find("\r\n", debut);
        const auto ligne =
            tete.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut);
        // The colon is part of the comparison, so a longer header name that merely begins with
        // `nom` does not match.
        if (minuscules(ligne.substr(0, cherche.size())) == cherche) {
            auto valeur = ligne.substr(cherche.size());
            while (!valeur.empty() && valeur.front() == ' ')
                valeur.remove_prefix(1);
            return std::string(valeur);
        }
        debut = fin;
    }
    return std::nullopt;
}

}  // namespace

ServeurBrut::ServeurBrut(Genre genre, Script script)
    : script_(std::move(script)), schema_(genre == Genre::https ? "https" : "http") {
    if (genre == Genre::https) {
        const auto c = generer_certificats_factices();
        const auto certificat = dossier_.ecrire("serveur.pem", c.certificat_pem);
        const auto cle = dossier_.ecrire("serveur-cle.pem", c.cle_privee_pem);
        fichier_ca_ = dossier_.ecrire("autorite.pem", c.autorite_pem);
        SSL_CTX* contexte = SSL_CTX_new(TLS_server_method());
        if (contexte == nullptr ||
            SSL_CTX_use_certificate_file(contexte, certificat.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(contexte, cle.c_str(), SSL_FILETYPE_PEM) != 1) {
            // A constructor that throws never reaches the destructor, so the context is released
            // by hand on each failure path.
            SSL_CTX_free(contexte);
            throw std::runtime_error("serveur brut : contexte TLS invalide");
        }
        contexte_tls_ = contexte;
    }
    ecoute_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof adresse;
    // The port left at zero in `adresse` lets the kernel pick a free one; getsockname then writes
    // the chosen port back into the same structure.
    if (ecoute_ < 0 || bind(ecoute_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 ||
        listen(ecoute_, 16) != 0 ||
        getsockname(ecoute_, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0) {
        if (ecoute_ >= 0) close(ecoute_);
        SSL_CTX_free(static_cast<SSL_CTX*>(contexte_tls_));
        throw std::runtime_error("serveur brut : liaison impossible sur 127.0.0.1");
    }
    port_ = ntohs(adresse.sin_port);
    accueil_ = std::thread([this] { accepter(); });
}

ServeurBrut::~ServeurBrut() {
    {
        // `accepter` tests the flag and registers its socket under this same mutex, so a
        // connection is either in `ouvertes_` here or closed by `accepter` itself. The lock must
        // be released before the joins, because each connection's thread takes it to finish.
        std::lock_guard verrou(mutex_);
        arret_ = true;
        shutdown(ecoute_, SHUT_RDWR);  // wakes the blocked accept
        for (int fd : ouvertes_)
            shutdown(fd, SHUT_RDWR);  // wakes each connection's blocked read
    }
    // Joined first: once it has ended, `connexions_` no longer grows and can be walked without the
    // lock.
    accueil_.join();
    for (auto& t : connexions_)
        t.join();
    close(ecoute_);
    SSL_CTX_free(static_cast<SSL_CTX*>(contexte_tls_));
}

std::string ServeurBrut::url(std::string_view chemin) const {
    return schema_ + "://127.0.0.1:" + std::to_string(port_) + std::string(chemin);
}

std::vector<ServeurBrut::Recue> ServeurBrut::recues() const {
    std::lock_guard verrou(mutex_);
    return recues_;
}

void ServeurBrut::accepter() {
    for (int numero = 0;;) {
        const int fd = accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard verrou(mutex_);
        if (arret_) {
            if (fd >= 0) close(fd);
            return;
        }
        if (fd < 0) continue;
        // Small writes leave at once: without this, an answer written after TLS's session tickets waits for
        // their delayed acknowledgement.
        const int oui = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &oui, sizeof oui);
        ouvertes_.insert(fd);
        // The number is taken here, on the accept thread, so it follows the order of acceptance; a
        // failed accept uses none.
        connexions_.emplace_back([this, fd, n = numero++] { servir(fd, n); });
    }
}

void ServeurBrut::servir(int fd, int numero) {
    // A write to a connection the client has closed fails here instead of ending the test program.
    sigset_t tube;
    sigemptyset(&tube);
    sigaddset(&tube, SIGPIPE);
    // The mask applies to this thread only. Plain sends also pass MSG_NOSIGNAL, but SSL_write
    // writes to the socket without it.
    pthread_sigmask(SIG_BLOCK, &tube, nullptr);

    SSL* ssl = nullptr;
    if (contexte_tls_ != nullptr) {
        ssl = SSL_new(static_cast<SSL_CTX*>(contexte_tls_));
        SSL_set_fd(ssl, fd);
    }
    const auto lire = [&](std::string& tampon) {
        char bloc[16 * 1024];
        const long n = ssl != nullptr ? SSL_read(ssl, bloc, sizeof bloc) : recv(fd, bloc, sizeof bloc, 0);
        if (n <= 0) return false;
        tampon.append(bloc, static_cast<std::size_t>(n));
        return true;
    };
    const auto ecrire = [&](std::string_view texte) {
        while (!texte.empty()) {
            const long n = ssl != nullptr ? SSL_write(ssl, texte.data(), static_cast<int>(texte.size()))
                                          : send(fd, texte.data(), texte.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            texte.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };

    // Kept across requests: bytes read beyond one request are the start of the next, which is
    // searched for before reading again.
    std::string tampon;
    bool ouverte = ssl == nullptr || SSL_accept(ssl) == 1;
    for (int rang = 0; ouverte; ++rang) {
        std::size_t fin_tete = 0;
        while ((fin_tete = tampon.find("\r\n\r\n")) == std::string::npos && (ouverte = lire(tampon))) {
        }
        if (!ouverte) break;
        const std::string tete = tampon.substr(0, fin_tete);
        const std::size_t longueur = std::stoul(en_tete(tete, "Content-Length").value_or("0"));
        // With a 60-byte head and a Content-Length of 12, reading goes on until 60 + 4 + 12 = 76
        // bytes are held.
        while (tampon.size() < fin_tete + 4 + longueur && (ouverte = lire(tampon))) {
        }
        if (!ouverte) break;

        Recue r;
        const auto ligne = std::string_view(tete).substr(0, tete.find("\r\n"));
        const auto espace = ligne.find(' ');
        r.methode = std::string(ligne.substr(0, espace));
        // For "POST /a?b=1 HTTP/1.1" the spaces are at 4 and 11, so 11 - 4 - 1 = 6 characters are
        // kept: "/a?b=1".
        r.cible = std::string(ligne.substr(espace + 1, ligne.rfind(' ') - espace - 1));
        r.corps = tampon.substr(fin_tete + 4, longueur);
        r.connexion = numero;
        r.rang = rang;
        tampon.erase(0, fin_tete + 4 + longueur);
        {
            // Recorded before the script runs, so an unanswered request is listed too. The lock
            // ends with this block, which lets the script call `recues()`.
            std::lock_guard verrou(mutex_);
            recues_.push_back(r);
        }
        const auto reponse = script_(r);
        if (!reponse) break;  // read whole, never answered
        ouverte = ecrire(
            "HTTP/1.1 " + std::to_string(reponse->statut) + " Reponse\r\nContent-Type: " + reponse->type +
            "\r\nContent-Length: " + std::to_string(reponse->corps.size()) + "\r\n\r\n" + reponse->corps);
    }
    if (ssl != nullptr) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    // Removal and close share one lock: otherwise the destructor could shut down a descriptor
    // number already closed and reused.
    std::lock_guard verrou(mutex_);
    ouvertes_.erase(fd);
    close(fd);
}

}  // namespace tarvenn::fakes
