// The client side of the practice-management product's caller-identification API: the API key (its form,
// its vault item and the core's copy), the one bearer-authenticated GET with its French status texts, the
// caller look-up, and the key's save and test operations.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cadre/porte_commandes.h"
#include "coeur/coeur.h"
#include "dorsaline/identification/client_appelant.h"
#include "dorsaline/requete_relais.h"
#include "execution/http/moteur_http.h"

namespace tarvenn::dorsaline {

inline constexpr const char* nom_secret_identification = "dorsaline-identification";
inline constexpr std::size_t cle_api_max = 512;

inline constexpr const char* texte_cle_vide = "La clé d'API est vide.";
inline constexpr const char* texte_cle_illisible =
    "Clé d'API illisible : recopiez-la depuis Dorsaline (Intégrations › Clés d'API).";
inline constexpr const char* texte_aucune_cle = "Aucune clé d'API n'est enregistrée.";
inline constexpr const char* texte_delai_depasse = "délai dépassé";
inline constexpr const char* texte_dorsaline_injoignable = "Dorsaline injoignable";
inline constexpr const char* texte_dorsaline_certificat_refuse = "Dorsaline injoignable (certificat refusé)";
inline constexpr const char* texte_reponse_incomplete = "réponse incomplète";

// The identification HTTP client: 2 s to connect and 2 s in all, https only (the key is a bearer secret).
struct ClientIdentification {
    std::shared_ptr<execution::http::MoteurHttp> moteur;
    std::chrono::milliseconds limite_connexion{2'000};
    std::chrono::milliseconds limite_totale{2'000};
    std::string agent{agent_relais};
    // Extra authorities (test builds only; never read from the environment).
    std::optional<std::string> fichier_ca_supplementaire;
};
using ClientIdentificationPartage = std::shared_ptr<const ClientIdentification>;

ClientIdentificationPartage construire_client_identification(
    std::shared_ptr<execution::http::MoteurHttp> moteur,
    std::optional<std::string> fichier_ca_supplementaire = std::nullopt);

// The trimmed key, or "La clé d'API est vide." / "Clé d'API illisible : …".
std::expected<std::string, std::string> verifier_cle_api(std::string_view texte);

// The key stored in the vault when it passes `verifier_cle_api`; none when absent, unreadable or refused.
std::optional<std::string> charger_cle_identification(Coffre& coffre);

// The French text of a non-2xx status of the identification API.
std::string texte_statut_identification(uint16_t statut);

// GET of `url` with the bearer key: the body of a 2xx answer, else the error of the status table.
asio::awaitable<std::expected<std::string, ErreurRelais>> requete_api_identification(
    ClientIdentificationPartage client, std::string url, std::string cle);

// The client known for a normalised number, none when nobody is known.
asio::awaitable<std::expected<std::optional<ClientAppelant>, ErreurRelais>> rechercher_appelant_api(
    ClientIdentificationPartage client, std::string adresse, std::string cle, std::string numero);

// Saves (or, for a blank key, deletes) the API key, publishes, then reloads the cabinet directory.
asio::awaitable<std::expected<void, std::string>> enregistrer_cle_identification(
    coeur::CoeurPartage c, ClientIdentificationPartage client, std::string cle);

// Looks a number up with the stored key (even with caller identification switched off): the contact card,
// null when nobody is known, or a French text. Changes nothing.
asio::awaitable<std::expected<commun::Json, std::string>> tester_identification(
    coeur::CoeurPartage c, ClientIdentificationPartage client, std::string numero);

}  // namespace tarvenn::dorsaline
