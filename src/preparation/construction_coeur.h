// Building the one phone core of the process from what the previous run left: the data folder, the local key
// that seals personal files, the settings and their migrations, the sealed lists, the vault's records.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coeur/coeur.h"

namespace tarvenn::preparation {

inline constexpr const char* texte_cle_corrompue = "clé locale corrompue";
inline constexpr const char* texte_cle_mauvaise_taille = "clé locale de mauvaise taille";
inline constexpr const char* masque_mot_de_passe = "••••••••";

// Reads what a subsystem keeps on disk or in the vault into the core being built (accounts, the switch's
// files …). Runs before any task exists; failures leave the parameters as they are. Not run after a wipe
// cut short (compte/effacement.h): the account's records are then not read.
using ChargeurDemarrage =
    std::function<void(coeur::ParametresCoeur&, Coffre&, const std::filesystem::path& dossier_donnees)>;

struct EntreesCoeur {
    std::filesystem::path dossier_donnees;
    std::filesystem::path chemin_moteur;
    std::optional<coeur::SourceMoteur> source_moteur;
    CoffrePartage coffre;
    coeur::HoteBureauPartage hote;
    std::shared_ptr<execution::Horloge> horloge;
    execution::Runtime* runtime = nullptr;
    std::shared_ptr<coeur::ServicesCoeur> services;
    std::shared_ptr<audio::LecteurSonnerie> sonnerie;
    // Run in order after the sealed lists are loaded.
    std::vector<ChargeurDemarrage> chargeurs;
};

std::expected<coeur::CoeurPartage, std::string> construire_coeur(EntreesCoeur entrees);

// The local key from the vault, created at the first start.
std::expected<CleScellement, std::string> cle_locale(Coffre& coffre);

// The stored practice-management pairing (object or array form), nothing when it does not read.
std::optional<coeur::Appairage> lire_appairage(std::string_view texte);

// The caller-identification key trimmed, or the refusal text.
std::expected<std::string, std::string> verifier_cle_api(std::string_view cle);

}  // namespace tarvenn::preparation
