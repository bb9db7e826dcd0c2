// The one gate for plain phone-API requests whose answers the interface reads itself: a fixed allow-list of
// (method, path) pairs, the query and body rules, and the interface command `api_poste` over it.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cadre/porte_commandes.h"
#include "standard/client_standard.h"

namespace tarvenn::standard {

inline constexpr const char* texte_demande_non_prevue = "Demande non prévue par l'application.";
inline constexpr const char* texte_trop_long = "Texte trop long pour le standard.";
inline constexpr std::size_t corps_api_max = 4096;

enum class MethodeApi { get = 0, post = 1, supprimer = 2 };

using PairesRequete = std::vector<std::pair<std::string, std::string>>;

// What the interface receives: the status and the body parsed as JSON (null when empty or not JSON).
struct ReponseApi {
    uint16_t statut = 0;
    nlohmann::json corps;
};

commun::Json json_reponse_api(const ReponseApi& reponse);

// base + chemin, then "?" and the pairs with a non-empty value, form-encoded and joined by "&".
std::string joindre_parametres_requete(std::string_view base, std::string_view chemin,
                                       const PairesRequete& paires);

// Whether (methode, chemin) is one of the allowed rows (exact path bytes).
bool requete_permise(MethodeApi methode, std::string_view chemin);

asio::awaitable<std::expected<ReponseApi, std::string>> executer_requete_standard(
    ClientStandardPartage s, MethodeApi methode, std::string chemin, PairesRequete requete,
    std::optional<nlohmann::json> corps, bool long_);

// The body of `api_poste`: the checks on method, path and query, then the executor.
asio::awaitable<std::expected<ReponseApi, std::string>> api_poste(ClientStandardPartage s,
                                                                  std::string methode, std::string chemin,
                                                                  PairesRequete requete,
                                                                  std::optional<nlohmann::json> corps);

}  // namespace tarvenn::standard
