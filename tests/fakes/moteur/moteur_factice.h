// A scripted fake SIP engine on 127.0.0.1: it speaks the control link (netstrings of JSON), answers each
// request from its script (default: ok, empty data), records every request with its token, and lets a test
// inject events, raw bytes and bad frames, split its output byte by byte, or close the link.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvenn::fakes {

struct RequeteRecue {
    std::string commande;
    std::string params;
    std::string jeton;
    bool operator==(const RequeteRecue&) const = default;
};

struct ReponseScriptee {
    bool ok = true;
    std::string donnees;
    // Waits this long before answering.
    std::chrono::milliseconds delai{0};
    // Answers nothing (the request stays in flight).
    bool muette = false;
    // Answers first with a token that is not the request's, then with the right one.
    bool jeton_errone_d_abord = false;
};

class MoteurFactice {
  public:
    // Listens on 127.0.0.1 at `port` (0: a free port).
    explicit MoteurFactice(uint16_t port = 0);
    // The same, with `preparer` run once the port listens and before the first connection is taken: a
    // client that connects at once still meets the script and the callback it sets.
    MoteurFactice(uint16_t port, const std::function<void(MoteurFactice&)>& preparer);
    ~MoteurFactice();
    MoteurFactice(const MoteurFactice&) = delete;
    MoteurFactice& operator=(const MoteurFactice&) = delete;

    uint16_t port() const { return port_; }

    // The answer to `commande` (with these `params`, or any params when none). Later entries win.
    void scripter(std::string commande, std::optional<std::string> params, ReponseScriptee reponse);
    // Called for every request after it is recorded and before it is answered (on the fake's thread).
    void sur_requete(std::function<void(const RequeteRecue&)> rappel);
    // Writes every later outgoing frame one byte at a time.
    void octet_par_octet(bool actif) { octet_par_octet_ = actif; }

    // Sends one event object (compact JSON in a netstring).
    bool injecter_evenement(const nlohmann::json& evenement);
    // Sends raw bytes as they are (bad frames, partial frames, oversize lengths).
    bool injecter_brut(const std::string& octets);
    // Closes the current connection.
    void fermer_connexion();

    std::vector<RequeteRecue> requetes() const;
    // Blocks until `n` requests were recorded; false after `limite`.
    bool attendre_requetes(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
    bool attendre_connexion(std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
    // Blocks until the peer closed the current connection (or none is open).
    bool attendre_deconnexion(std::chrono::milliseconds limite = std::chrono::seconds(10)) const;

  private:
    void boucle();
    void traiter_octets(const char* octets, std::size_t n);
    void traiter_requete(const std::string& charge);
    bool envoyer(const std::string& octets);
    void repondre(const std::string& jeton, bool ok, const std::string& donnees);

    uint16_t port_ = 0;
    int ecoute_ = -1;
    int reveil_[2] = {-1, -1};
    std::atomic<bool> arret_{false};
    std::atomic<bool> octet_par_octet_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changement_;
    int connexion_ = -1;
    bool connecte_ = false;
    std::string tampon_;
    std::vector<RequeteRecue> requetes_;
    struct Entree {
        std::string commande;
        std::optional<std::string> params;
        ReponseScriptee reponse;
    };
    std::vector<Entree> script_;
    std::function<void(const RequeteRecue&)> rappel_;
    std::mutex ecriture_;
    std::thread fil_;
};

}  // namespace tarvenn::fakes
