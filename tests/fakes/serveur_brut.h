// A bare HTTP/1.1 server on 127.0.0.1, in plain HTTP or in TLS with an authority made at test time, for what
// a server library never does on purpose: every connection is kept alive, and a request the script chooses is
// read whole, then met with the connection closed and no answer at all (a server that fell over after taking
// the request in). Every request read is recorded with the connection it came on.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/dossier_temporaire.h"

namespace tarvenn::fakes {

class ServeurBrut {
  public:
    struct Recue {
        std::string methode;
        std::string cible;  // path and query as sent
        std::string corps;
        int connexion = 0;  // the connection's number, from 0 in the order they were accepted
        int rang = 0;       // the request's place on its connection, from 0
    };
    struct Reponse {
        int statut = 200;
        std::string corps;
        std::string type = "application/json";
    };
    // The answer to a request read whole, or none: the connection is then closed at once.
    using Script = std::function<std::optional<Reponse>(const Recue&)>;

    enum class Genre { http, https };

    // Serves at once, on a thread of its own. Throws if it cannot bind or set up TLS.
    ServeurBrut(Genre genre, Script script);
    // Closes every connection and waits for their threads.
    ~ServeurBrut();
    ServeurBrut(const ServeurBrut&) = delete;
    ServeurBrut& operator=(const ServeurBrut&) = delete;

    // "scheme://127.0.0.1:port" followed by `chemin`.
    std::string url(std::string_view chemin = "/") const;
    // The authority's PEM file (TLS only): give it to the engine as the extra authorities.
    const std::string& fichier_ca() const { return fichier_ca_; }

    std::vector<Recue> recues() const;

  private:
    void accepter();
    void servir(int fd, int numero);

    Script script_;
    DossierTemporaire dossier_;
    std::string fichier_ca_;
    void* contexte_tls_ = nullptr;  // SSL_CTX, none in plain HTTP
    std::string schema_;
    int ecoute_ = -1;
    int port_ = 0;

    mutable std::mutex mutex_;
    bool arret_ = false;
    std::set<int> ouvertes_;  // connections not closed yet
    std::vector<std::thread> connexions_;
    std::vector<Recue> recues_;
    std::thread accueil_;
};

}  // namespace tarvenn::fakes
