// Transport to the end-to-end service: the session kept in the vault, the connection built from it, and the
// one request routine (https only, 30 s per request) with its companion that splits 2xx from failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "chiffrement-perso/reponse_service.h"
#include "coffre/coffre.h"
#include "execution/http/moteur_http.h"

namespace tarvenn::e2e {

using JsonE2e = nlohmann::ordered_json;

inline constexpr const char* nom_session_e2e = "session-e2e";
inline constexpr const char* prefixe_service_e2e = "/comptes/v2/e2e";
inline constexpr const char* texte_aucune_session = "Aucune session : connectez-vous à l'espace Personnel.";
inline constexpr const char* texte_session_illisible = "session illisible";
inline constexpr const char* texte_service_injoignable = "service injoignable";
inline constexpr const char* texte_certificat_service_refuse = "certificat du service refusé";
inline constexpr const char* texte_methode_invalide = "invalid HTTP method";
inline constexpr const char* texte_reponse_trop_grande = "réponse trop grande";

// How requests leave the program: the shared HTTP engine, and authorities trusted besides the system's
// (tests only). Without an engine, the first connection builds one of its own.
struct TransportE2e {
    std::shared_ptr<execution::http::MoteurHttp> http;
    std::optional<std::string> fichier_ca;
};

// The vault item `session-e2e`: {"base","compte","jeton"} in that order, `base` unchanged.
struct SessionE2e {
    std::string base;
    std::string compte;
    std::string jeton;
};
std::string json_session_e2e(const SessionE2e& session);

// What is read back of the session: the base without its trailing "/", the token and the account.
struct BaseEtJeton {
    std::string base;
    std::string jeton;
    std::string compte;
};
std::expected<BaseEtJeton, std::string> charger_session_e2e(Coffre& coffre);

// The connection of one personal space: never replaced while the space stays loaded.
struct ConnexionE2e {
    std::string base;
    std::string jeton;
    TransportE2e transport;
};

// Reads the session and builds the connection; the engine is made here when the transport has none.
std::expected<ConnexionE2e, std::string> connecter_service_e2e(Coffre& coffre, const TransportE2e& transport);

// Limits of one request; the defaults are those of every ordinary request.
struct LimitesRequeteE2e {
    std::chrono::milliseconds totale{30'000};
    std::size_t taille_max_reponse = 16 * 1024 * 1024;
};

// One blocking request under `/comptes/v2/e2e` with the bearer token, as the HTTP engine answered it
// (headers included), or "service injoignable" / "invalid HTTP method"; an answer over the size limit
// fails with "réponse trop grande".
std::expected<execution::http::ReponseHttp, std::string> requete_http_e2e(const ConnexionE2e& connexion,
                                                                          std::string_view methode,
                                                                          std::string_view chemin,
                                                                          const std::optional<JsonE2e>& corps,
                                                                          const LimitesRequeteE2e& limites);
// The answer's body read as JSON: null when empty or not JSON.
JsonE2e corps_json_e2e(const std::string& corps);

// One blocking request under `/comptes/v2/e2e` with the bearer token: the status and the body read as JSON
// (null when empty or not JSON), or "service injoignable" / "invalid HTTP method". Never on a runtime worker.
chiffrement::ReponseTransport requete_service_e2e(const ConnexionE2e& connexion, std::string_view methode,
                                                  std::string_view chemin,
                                                  const std::optional<JsonE2e>& corps = std::nullopt);

// The same, then a 2xx gives the body and any other outcome the service error.
chiffrement::ResultatService<JsonE2e> appeler_service_e2e(const ConnexionE2e& connexion,
                                                          std::string_view methode, std::string_view chemin,
                                                          const std::optional<JsonE2e>& corps = std::nullopt);

}  // namespace tarvenn::e2e
