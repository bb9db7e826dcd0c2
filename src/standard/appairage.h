// Pairing the installation with a station of the firm's switch by code: the code's normal forms, the request
// to the pairing service, the strict reading of its answer, and the application of the received
// configuration through the owning subsystems; the bare 8-character code may be the practice-management
// relay's own and is then tried there.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadre/porte_commandes.h"
#include "standard/client_standard.h"

namespace tarvenn::standard {

inline constexpr const char* texte_code_illisible =
    "Ce n'est pas un code d'appairage (par exemple QOR-A73B-K9QX).";
inline constexpr const char* texte_service_introuvable =
    "Le service d'appairage est introuvable à cette adresse : ce n'est pas votre code. Prévenez le cabinet "
    "(relais /postes du standard).";
inline constexpr const char* texte_code_invalide =
    "Code invalide ou expiré. Demandez un nouveau code au cabinet.";

// One answering line of the station.
struct LignePoste {
    std::string etablissement;
    std::string cabinet;
    std::string agence;
    bool active = false;
    bool operator==(const LignePoste&) const = default;
};

struct RelaisDorsaline {
    std::string cabinet;
    std::string code;
    std::string domaine;
};

// The pairing service's answer.
struct ConfigurationRecue {
    uint32_t version = 0;
    std::string cabinet;
    std::string serveur;
    std::string identifiant;
    std::string motDePasse;
    std::string libelle;
    std::string nomTransfert;
    std::vector<std::string> agences;
    std::vector<std::string> cabinets;
    std::optional<bool> transfertsSeulement;
    bool mobile = false;
    std::vector<LignePoste> lignes;
    std::optional<nlohmann::ordered_json> chiffrement;
    std::optional<nlohmann::ordered_json> annuaire;
    std::optional<nlohmann::ordered_json> reseau;
    std::optional<RelaisDorsaline> dorsaline;
};

std::optional<std::string> normaliser_code_appairage(std::string_view texte);
// The normal form when it has exactly 8 characters (no prefix).
std::optional<std::string> code_appairage_court(std::string_view texte);
// The name sent with the code: white space runs joined, controls removed, 60 characters, trimmed.
std::optional<std::string> nettoyer_nom_appairage(const std::optional<std::string>& nom);

std::string erreur_appairage(uint16_t statut);
bool appairage_introuvable(std::string_view message);

// The answer read strictly: a missing required member, a member of another type or given twice fails.
std::expected<ConfigurationRecue, std::string> lire_configuration_recue(std::string_view corps);
// The lines of a JSON array of `LignePoste` objects.
std::expected<std::vector<LignePoste>, std::string> lire_lignes(const nlohmann::ordered_json& valeur);
commun::Json json_lignes(const std::vector<LignePoste>& lignes);

moteur::CompteStandard compte_recu(const ConfigurationRecue& configuration);

// The pairing client: 10 s, https only, no redirect, the phone's user agent.
ClientHttp client_http_appairage(const ClientStandard& s);

// The command `appairer_poste`: the result object or the French message.
asio::awaitable<std::expected<commun::Json, std::string>> appairer_poste(ClientStandardPartage s,
                                                                         std::string code,
                                                                         std::optional<std::string> nom);

}  // namespace tarvenn::standard
