// The client the identification API describes for a caller: names, agency, contracts, last exchanges, open
// subjects and card link; read leniently from the API's JSON and written as the interface's contact card.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "coeur/carte_client_appel.h"

namespace tarvenn::dorsaline {

using JsonCarte = nlohmann::ordered_json;

inline constexpr const char* texte_entree_sante = "Message sur un dossier santé — à lire dans Dorsaline";
inline constexpr std::size_t contrats_max = 30;
inline constexpr std::size_t historique_max_entrees = 5;
inline constexpr std::size_t sujets_max = 10;

struct CodeLibelle {
    std::string code;
    std::string libelle;
    bool operator==(const CodeLibelle&) const = default;
};

struct ContratClient {
    CodeLibelle type;
    CodeLibelle statut;
    std::optional<std::string> compagnie;
    std::optional<std::string> date_effet;
    std::optional<std::string> numero;
    bool operator==(const ContratClient&) const = default;
};

struct EntreeHistoriqueClient {
    std::string type;
    std::string libelle;
    std::optional<std::string> date;
    std::optional<std::string> id;
    std::optional<std::string> extrait;
    std::optional<std::string> url;
    bool operator==(const EntreeHistoriqueClient&) const = default;
};

struct ClientAppelant {
    std::optional<std::string> nom;
    std::optional<std::string> prenom;
    std::optional<std::string> agence;
    std::optional<ContratClient> dernier_contrat;
    std::vector<ContratClient> contrats;
    std::optional<std::string> derniere_activite;
    std::vector<EntreeHistoriqueClient> historique;
    std::vector<EntreeHistoriqueClient> sujets;
    std::optional<std::string> url;
    bool operator==(const ClientAppelant&) const = default;
};

// The body of a caller look-up.
struct ReponseIdentification {
    bool trouve = false;
    std::optional<ClientAppelant> client;
};

// A JSON text (other values give nothing) with white-space runs collapsed and trimmed; nothing when empty;
// longer than `limite` scalar values: limite - 1 of them and "…".
std::optional<std::string> nettoyer_texte(const JsonCarte* valeur, std::size_t limite = 120);

CodeLibelle lire_code_libelle(const JsonCarte* valeur);
std::optional<ContratClient> lire_contrat(const JsonCarte& valeur);
std::optional<EntreeHistoriqueClient> lire_historique_client(const JsonCarte& valeur);

// The `client` member: null gives none; an object or a member-ordered array gives the client; a wrong type
// for a strict member, or a strict member given twice, is an error.
std::expected<std::optional<ClientAppelant>, std::string> lire_client_appelant(const JsonCarte& valeur);

// The whole body: exactly one JSON value, an object or a member-ordered array.
std::expected<ReponseIdentification, std::string> lire_reponse_identification(std::string_view corps);

JsonCarte json_contrat(const ContratClient& contrat);
JsonCarte json_historique_client(const std::vector<EntreeHistoriqueClient>& entrees);
JsonCarte json_contact_client(const ClientAppelant& client);

// The card as the phone core keeps it in a call.
coeur::CarteClientAppel carte_pour_appel(const ClientAppelant& client);

}  // namespace tarvenn::dorsaline
