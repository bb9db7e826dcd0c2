// Account module: the checks and address rules of the pass-through to the maker's account and phone APIs:
// the narrow path and query rules, the query-string form, the attachment and export addresses, where a bearer
// token may go, and how answers are read back.
#pragma once

#include "cadre/porte_commandes.h"
#include "commandes/arguments.h"
#include "compte/etat_compte.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::compte {

inline constexpr const char* texte_demande_non_prevue = "Demande non prévue par l'application.";
inline constexpr const char* texte_contenu_trop_lourd = "Contenu trop lourd pour être envoyé.";
inline constexpr const char* texte_service_introuvable = "Service introuvable.";
inline constexpr const char* texte_service_muet = "Le service ne répond pas. Vérifiez la connexion.";
inline constexpr const char* texte_poste_non_relie = "Ce poste n'est pas relié au standard du cabinet.";
inline constexpr const char* texte_adresse_piece = "Adresse du fichier illisible.";
inline constexpr const char* texte_piece_indisponible = "Pièce indisponible.";
inline constexpr const char* texte_piece_muette = "Le fichier ne s'ouvre pas pour l'instant.";
inline constexpr const char* texte_piece_trop_lourde = "Fichier trop lourd.";
inline constexpr const char* texte_adresse_refusee = "Adresse refusée.";

inline constexpr std::size_t taille_max_corps_v2 = 1'048'576;
inline constexpr std::size_t taille_max_piece = 104'857'600;
inline constexpr std::size_t taille_max_export = 67'108'864;
inline constexpr long limite_requete_v2_ms = 40'000;

// A request that passed every check.
struct DemandeV2 {
    std::string espace;   // "compte" or "poste"
    std::string methode;  // GET, POST or DELETE
    std::string chemin;
    commandes::Paires paires;
    std::optional<std::string> corps;  // compact JSON, only for POST and DELETE
};

// The checks of `v2_requete` in their order; the error is the text of the first that fails.
std::expected<DemandeV2, std::string> verifier_demande_v2(std::string espace, std::string methode,
                                                          std::string chemin, commandes::Paires paires,
                                                          const std::optional<commun::Json>& corps);

// base + chemin, then "?" and the pairs with a non-empty value as key=value joined by "&".
std::string joindre_parametres_requete(std::string_view base, std::string_view chemin,
                                       const commandes::Paires& paires);

// The base that serves `chemin`: the application origin for /api/v1/app/ paths when the base is on the
// maker's domain, else the base itself (without trailing "/").
std::string adresse_api_application(const ConfigurationCompte& configuration, std::string_view chemin);

// A bearer token may go to this address: https, on the maker's domain or one of its sub-domains.
bool jeton_permis(const ConfigurationCompte& configuration, std::string_view adresse);

// The body is an object whose first member among "motif", "code" and "erreur" is a "CODE_…" text.
bool erreur_codee_v2(std::string_view corps);

// The body as JSON; null when empty or not JSON.
commun::Json corps_json(std::string_view corps);

// "/v2/piece/" followed by 8 to 512 letters, digits, "-", "_" or ".".
bool url_piece_valide(std::string_view url);

// The content type up to ";", trimmed; "application/octet-stream" when absent, empty or not plain text.
std::string type_media(const std::optional<std::string>& en_tete);

// The path of an export download address (absolute on the maker's domain, or a path), or "Adresse refusée.".
std::expected<std::string, std::string> chemin_export(const ConfigurationCompte& configuration,
                                                      std::string_view chemin);

// "tarvenn-export-YYYY-MM-DD.json" from the local date of `mur_ms`.
std::string nom_export(std::int64_t mur_ms);

}  // namespace tarvenn::compte
