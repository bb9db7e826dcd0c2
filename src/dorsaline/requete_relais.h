// Signed requests to the firm's practice-management relay: the paired connection, the HMAC signature of every
// request, the answer or the relay error with its French text, and the helpers the relay's users share.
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
#include "commun/version.h"
#include "execution/horloge.h"
#include "execution/http/erreur_http.h"
#include "execution/http/moteur_http.h"
#include "execution/http/requete_http.h"
#include "suivi/noms_contacts.h"

namespace tarvenn::dorsaline {

inline constexpr std::string_view prefixe_relais = "/api/webhooks/telephonie/poste/v1";
inline constexpr std::string_view agent_relais = commun::agent_programme;
inline constexpr const char* texte_reponse_illisible = "réponse illisible";
inline constexpr const char* texte_refus_relais = "refus de Dorsaline";

// The relay's HTTP client: the shared engine with the relay's limits (8 s to connect, 20 s in all), the
// phone's user agent, and the wall clock that stamps the signatures.
struct ClientRelais {
    std::shared_ptr<execution::http::MoteurHttp> moteur;
    std::shared_ptr<execution::Horloge> horloge;  // none: the system clock
    std::chrono::milliseconds limite_connexion{8'000};
    std::chrono::milliseconds limite_totale{20'000};
    std::string agent{agent_relais};
    // Extra authorities (test builds only; never read from the environment).
    std::optional<std::string> fichier_ca_supplementaire;
};

ClientRelais construire_client_relais(std::shared_ptr<execution::http::MoteurHttp> moteur,
                                      std::shared_ptr<execution::Horloge> horloge = nullptr);

// The paired relay. `cle` is a secret: never log it.
struct ConnexionRelais {
    std::string origine;      // "scheme://host[:port]", no trailing slash
    std::string identifiant;  // sent in "x-poste-id"
    std::string cle;          // HMAC key, its UTF-8 bytes as they are
    ClientRelais client;
};

// The connection of a stored pairing with `client`.
ConnexionRelais connexion_relais(const coeur::Appairage& appairage, ClientRelais client);
// A copy of the core's current pairing as a connection; none when the station is not paired. Locks only
// the relay slot, briefly.
std::optional<ConnexionRelais> connexion_courante(coeur::Coeur& c, const ClientRelais& client);

// One request below the relay prefix. `chemin` starts with "/" and may carry a query string.
struct RequeteRelais {
    std::string methode = "GET";  // "GET", "POST" or "PUT"
    std::string chemin;
    std::string corps;
    bool binaire = false;  // raw bytes ("application/octet-stream") rather than JSON
};

// Any HTTP answer that arrived.
struct ReponseRelais {
    uint16_t statut = 0;
    std::string corps;
    std::optional<uint64_t> reessayer_apres;  // seconds of a plain decimal "retry-after"
};

// The failure of a relay (or identification) request.
struct ErreurRelais {
    std::optional<uint16_t> statut;  // absent for a transport failure
    std::string message;             // French text for the user
    std::optional<uint64_t> recu;    // "recu" of a JSON error body, when a non-negative integer
    std::optional<uint64_t> reessayer_apres;
    bool operator==(const ErreurRelais&) const = default;
};

using ResultatRelais = std::expected<ReponseRelais, ErreurRelais>;

// Lower-case hexadecimal SHA-256 (64 characters).
std::string empreinte_corps(std::string_view corps);

// "sha256=" + hex HMAC-SHA-256 keyed with `cle` over "{horodatage}.{METHODE}.{chemin_complet}.{empreinte}",
// `chemin_complet` being the prefix followed by the request's path and query.
std::string signature_relais(std::string_view cle, int64_t horodatage, std::string_view methode,
                             std::string_view chemin_complet, std::string_view corps);

// The HTTP request for `requete` signed at `horodatage` (Unix seconds). Refused with "Dorsaline injoignable
// (erreur réseau)" when the identifier cannot be a header value.
std::expected<execution::http::RequeteHttp, ErreurRelais> preparer_requete_relais(
    const ConnexionRelais& connexion, const RequeteRelais& requete, int64_t horodatage);

// One signed request; every status that arrives is a `ReponseRelais`. Never retried, never logged.
asio::awaitable<ResultatRelais> requete_signee_relais(ConnexionRelais connexion, RequeteRelais requete);

// Ok for 200 to 299; otherwise the error: the body's "error" string (or "refus de Dorsaline"), its "recu".
std::expected<void, ErreurRelais> verifier_reponse_relais(const ReponseRelais& reponse);

// An error with that status and text (answers that arrived but cannot be read).
ErreurRelais erreur_relais(uint16_t statut, std::string message);

// Signed request with a JSON body whose 2xx answer must be JSON ("réponse illisible" otherwise).
asio::awaitable<std::expected<nlohmann::ordered_json, ErreurRelais>> envoyer_json_relais(
    ConnexionRelais connexion, std::string methode, std::string chemin, nlohmann::ordered_json corps);

// GET "/contact?numero=…" read as a `ContactBrut` ("réponse illisible" when a 2xx is not one).
std::expected<suivi::ContactBrut, std::string> lire_contact_brut(std::string_view corps);
asio::awaitable<std::expected<suivi::ContactBrut, ErreurRelais>> demander_contact_relais(
    ConnexionRelais connexion, std::string numero);
// The look-up in the form the follow-up module's name look-ups take (the error as its text).
suivi::DemandeContact demande_contact(ClientRelais client);

// "délai dépassé", "connexion impossible" or "erreur réseau".
std::string decrire_erreur_reseau(const execution::http::ErreurHttp& erreur);

// Seconds of a "retry-after" value made of one optional "+" and decimal digits that fit in 64 bits.
std::optional<uint64_t> lire_reessayer_apres(std::string_view valeur);

}  // namespace tarvenn::dorsaline
