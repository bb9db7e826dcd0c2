// The phone API client: the station's link (API base and switch account), the HTTP clients, requests built
// and sent with the station's headers (Basic authorization, occupant token), and the raw answer.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "coeur/coeur.h"
#include "execution/http/moteur_http.h"
#include "moteur/compte_sip.h"
#include "standard/configuration_standard.h"
#include "standard/erreurs_standard.h"
#include "standard/services_standard_defaut.h"

namespace tarvenn::standard {

using moteur::CompteStandard;

// The station's link to the phone API, built per request.
struct LienStandard {
    std::string base;  // "https://host" or "https://host:port", no trailing slash
    CompteStandard compte;
};

// The raw answer of one request, whatever its status.
struct ReponseStandard {
    uint16_t statut = 0;
    std::string corps;
    std::optional<std::string> etag;
};

using ResultatStandard = std::expected<ReponseStandard, ErreurStandard>;

// One HTTP client: its whole-request limit and whether its connections are pooled.
struct ClientHttp {
    std::shared_ptr<execution::http::MoteurHttp> moteur;
    std::chrono::milliseconds delai{10'000};
    bool partage = true;
    std::string agent_utilisateur;
    std::optional<std::string> fichier_ca;
};

// A request ready to send; `valide` is false when its URL did not parse as https (it then fails when sent).
struct RequeteStandard {
    ClientHttp client;
    execution::http::RequeteHttp http;
    bool valide = true;
};

// What the phone-API side shares: the core, the HTTP engine, the configuration (where the switch is) and the
// services of the subsystems around it.
class ClientStandard {
  public:
    ClientStandard(coeur::CoeurPartage coeur, std::shared_ptr<execution::http::MoteurHttp> http,
                   ConfigurationStandard configuration, ServicesStandardPartages services);

    coeur::CoeurPartage coeur;
    std::shared_ptr<execution::http::MoteurHttp> http;
    ConfigurationStandard configuration;
    ServicesStandardPartages services;
};

using ClientStandardPartage = std::shared_ptr<ClientStandard>;

inline constexpr std::chrono::milliseconds delai_ordinaire{10'000};
inline constexpr std::chrono::milliseconds delai_long{40'000};

// The default API base derived from the built-in pairing address: "https://{host}[:{port}]", none when that
// address is not https, carries credentials or has no host.
std::optional<std::string> base_api_par_defaut(const ConfigurationStandard& configuration);

// The station's link; none when no switch account is stored or no base can be determined.
std::optional<LienStandard> lien_standard(ClientStandard& s);

// A client with the given whole-request limit; pooled connections live 20 s, a private one keeps none.
ClientHttp construire_client_http(const ClientStandard& s, std::chrono::milliseconds delai, bool partage);
// The long (40 s) or the ordinary (10 s) shared client.
ClientHttp client_http_standard(const ClientStandard& s, bool long_);

// A request of `methode` on `url`, with no header yet: https only, no redirect, the client's user agent.
RequeteStandard preparer_requete_standard(const ClientHttp& client, std::string_view methode,
                                          std::string_view url);

// Adds `content-type` "application/json" and the text as body.
void ajouter_corps_json(RequeteStandard& requete, std::string texte);

// "Basic " + Base64 of "utilisateur:motDePasse".
std::string autorisation_basique(const CompteStandard& compte);

// Adds `authorization`, then `x-occupant-poste` when a token is held for the account's user.
void entetes_standard(RequeteStandard& requete, const CompteStandard& compte);

// Sends without adding any header; a transport failure (or an invalid URL) is an error of the HTTP engine.
asio::awaitable<execution::http::ResultatHttp> envoyer_brut(RequeteStandard requete);

// Adds the station headers, sends and reads the answer; fails only on transport. An answer that says the
// occupant's session ended drops the token and marks the user before it is returned.
asio::awaitable<ResultatStandard> envoyer_requete_standard(RequeteStandard requete, CompteStandard compte);

// The `etag` header when every byte is printable ASCII or a tab.
std::optional<std::string> etag_reponse(const execution::http::ReponseHttp& reponse);

// Compact JSON text with object members in byte order of their names, at every level.
std::string json_trie_compact(const nlohmann::json& valeur);

}  // namespace tarvenn::standard
