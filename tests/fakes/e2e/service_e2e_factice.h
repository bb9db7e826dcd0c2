// A fake end-to-end service for the tests: HTTPS on 127.0.0.1 under /comptes/v2/e2e, a bearer token
// check, answers scripted per method and path (query included), and a record of every request received.
// With its model switched on, what is not scripted is answered by a stateful service (ModeleE2e); a
// scripted answer then serves as an injected fault for that path. The account service's other paths
// (under /comptes/v2, outside /comptes/v2/e2e) are served too, from the script only and without the token
// check, by their whole path: scripter("POST", "/comptes/v2/trouver", …).
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fakes/e2e/modele_e2e_factice.h"
#include "fakes/serveur_factice.h"

namespace tarvenn::fakes {

class ServiceE2eFactice {
  public:
    struct Reponse {
        int statut = 200;
        std::string corps;  // sent as is; empty = no body
        std::string type = "application/json";
        int delai_ms = 0;  // waited before answering
        // With the model on, statut 0 lets the model answer (after the delay): a delay alone as a fault.
        bool coupure = false;  // status and headers leave, then the connection drops: a transport failure
    };
    struct Requete {
        std::string methode;
        std::string chemin;  // after /comptes/v2/e2e, query included; whole for the other account paths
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

    // Switches the model on. `jetons` maps each accepted token to its account (the constructor's token
    // stays accepted, for no account); any other token gets 401.
    void activer_modele(std::map<std::string, std::string> jetons);
    void ajouter_jeton(const std::string& jeton, const std::string& compte);
    // Runs `f` on the model under the service's lock (faults kept in the state, inspection).
    void avec_modele(const std::function<void(ModeleE2e&)>& f);

    // While cut, every request outside /comptes/v2/e2e (the account service's other paths: capabilities,
    // joining, sign-in) loses its connection before any answer: the account service out of reach. Not cut,
    // they get 404 {"erreur":"inconnu"}.
    void couper_compte(bool coupe);

    std::vector<Requete> requetes() const;
    // "https://127.0.0.1:port", the account API base the session carries.
    std::string base() const { return serveur_.url(""); }
    const std::string& fichier_ca() const { return serveur_.fichier_ca(); }

  private:
    void repondre(const httplib::Request& req, httplib::Response& res);
    bool compte_est_coupe() const;

    std::string jeton_;
    mutable std::mutex verrou_;
    std::map<std::string, Reponse> script_;
    std::multimap<std::string, Reponse> une_fois_;
    std::vector<Requete> requetes_;
    bool modele_actif_ = false;
    std::map<std::string, std::string> jetons_;
    ModeleE2e modele_;
    std::condition_variable changement_;
    bool arret_ = false;  // the model moved: held synchronisations look again
    bool compte_coupe_ = false;
    ServeurHttpsFactice serveur_;
};

}  // namespace tarvenn::fakes
