// A fake end-to-end service for the tests: HTTPS on 127.0.0.1 under /comptes/v2/e2e, a bearer token
// check, answers scripted per method and path (query included), and a record of every request received.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fakes/serveur_factice.h"

namespace tarvenn::fakes {

class ServiceE2eFactice {
  public:
    struct Reponse {
        int statut = 200;
        std::string corps;  // sent as is; empty = no body
        std::string type = "application/json";
    };
    struct Requete {
        std::string methode;
        std::string chemin;  // after /comptes/v2/e2e, query included
        std::string autorisation;
        std::string corps;
    };

    // Starts at once. Requests must carry "Bearer {jeton}", otherwise 401 {"erreur":"session"}.
    explicit ServiceE2eFactice(std::string jeton = "jeton-essai");
    ~ServiceE2eFactice();

    // The answer to every later `methode chemin`; a `chemin` ending in "*" answers every path with that
    // prefix (an exact path first, then the longest prefix). Unscripted requests get 404
    // {"erreur":"inconnu"}.
    void scripter(const std::string& methode, const std::string& chemin, Reponse reponse);
    // The answer to the next `methode chemin` (exact path) only; it comes before any scripted answer.
    void scripter_une_fois(const std::string& methode, const std::string& chemin, Reponse reponse);

    std::vector<Requete> requetes() const;
    // "https://127.0.0.1:port", the account API base the session carries.
    std::string base() const { return serveur_.url(""); }
    const std::string& fichier_ca() const { return serveur_.fichier_ca(); }

  private:
    void repondre(const httplib::Request& req, httplib::Response& res);

    std::string jeton_;
    mutable std::mutex verrou_;
    std::map<std::string, Reponse> script_;
    std::multimap<std::string, Reponse> une_fois_;
    std::vector<Requete> requetes_;
    ServeurHttpsFactice serveur_;
};

}  // namespace tarvenn::fakes
