// Account module: the state shared by the account session, the lock code and the account API pass-through,
// placed once at start-up, with the addresses of the maker's services and the vault item names they use.
#pragma once

#include "execution/http/moteur_http.h"
#include "execution/http/reponse_http.h"
#include "execution/http/requete_http.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvenn::coeur {
class Coeur;
}

namespace tarvenn::compte {

// Vault items of this module.
namespace secrets {
inline constexpr const char* session_mobile = "session-mobile";
inline constexpr const char* compte_titulaire = "compte-titulaire";
inline constexpr const char* code_app = "code-app";
inline constexpr const char* code_app_essais = "code-app-essais";
inline constexpr const char* cle_appareil = "cle-appareil-v1";
}  // namespace secrets

// Where the maker's services are. Built in code only (never from the environment); tests give their own
// loopback server, its authority and "127.0.0.1" as the domain.
struct ConfigurationCompte {
    // Origin of the account and phone APIs, https without path.
    std::string base_api;
    // Origin that serves the paths under /api/v1/app/ when the base is on the maker's domain.
    std::string origine_application;
    // The maker's domain: bearer tokens go only to it or its sub-domains, over https.
    std::string domaine;
    // Authorities trusted besides the system's (tests only).
    std::optional<std::string> fichier_ca;
};

// The maker's own addresses, on its domain.
ConfigurationCompte configuration_compte_par_defaut();

// The proof of the last successful login by SMS code.
struct PreuveConnexion {
    std::string jeton;
    std::optional<std::string> compte;
    std::uint64_t instant_ms = 0;  // monotonic clock of the core
};

// Argon2id costs of new lock codes.
struct ParametresDerivation {
    std::uint32_t m = 19456;  // KiB
    std::uint32_t t = 2;
    std::uint32_t p = 1;
};

// What the station road needs of the switch phone API subsystem. Without it, that road answers that the
// station is not linked.
class RoutePoste {
  public:
    virtual ~RoutePoste() = default;
    // The station link's base address; none when the station is not linked to the switch.
    virtual std::optional<std::string> base_lien() = 0;
    // The station's own authorization headers; none when the station is not linked.
    virtual std::optional<std::vector<std::pair<std::string, std::string>>> entetes() = 0;
    // Sends through the phone API client, which adds the station headers; the error is its transport text.
    virtual asio::awaitable<std::expected<execution::http::ReponseHttp, std::string>> envoyer(
        execution::http::RequeteHttp requete) = 0;
    // Runs after every station answer: ends the occupant's session when the switch says it ended.
    virtual void verifier_fin_session_occupant(const execution::http::ReponseHttp&) {}
};

// The account module's state: one instance, placed in the application states next to the core.
class EtatCompte {
  public:
    EtatCompte(ConfigurationCompte configuration, std::shared_ptr<execution::http::MoteurHttp> http,
               std::shared_ptr<RoutePoste> poste = nullptr);
    ~EtatCompte();
    EtatCompte(const EtatCompte&) = delete;
    EtatCompte& operator=(const EtatCompte&) = delete;

    const ConfigurationCompte configuration;
    const std::shared_ptr<execution::http::MoteurHttp> http;
    const std::shared_ptr<RoutePoste> poste;

    // The login proof slot; its token is zeroed whenever it is replaced or taken.
    std::mutex verrou_connexion;
    std::optional<PreuveConnexion> connexion_verifiee;

    // Serialises every lock-code operation; taken before `verrou_derniere_verification`.
    std::mutex verrou_code_app;
    std::mutex verrou_derniere_verification;
    std::optional<std::uint64_t> derniere_verification;  // monotonic ms of the last successful check

    ParametresDerivation parametres_code_app;
};

using EtatComptePartage = std::shared_ptr<EtatCompte>;

// Overwrites a text's whole buffer (spare capacity included) with zeros, then empties it.
void effacer_texte(std::string& texte);

}  // namespace tarvenn::compte
