// The kept directory file annuaire-standard.json: written with every member in its order (absent values as
// null, two-space indentation), read back strict about kinds and lenient about presence.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "coeur/annuaire_garde.h"

namespace tarvenn::standard {

inline constexpr const char* nom_fichier_annuaire = "annuaire-standard.json";

nlohmann::ordered_json json_annuaire_garde(const coeur::AnnuaireGarde& garde);
std::string texte_annuaire_garde(const coeur::AnnuaireGarde& garde);

// The record of the file's text; the empty record when the text does not read.
coeur::AnnuaireGarde lire_annuaire_garde(std::string_view texte);

// The record kept in the data folder's file, for the core's construction; the empty record when missing.
coeur::AnnuaireGarde charger_annuaire_garde(const std::filesystem::path& dossier_donnees);

}  // namespace tarvenn::standard
