// The station record received at pairing, written to poste-standard.json in the data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "coeur/instantane.h"

namespace tarvenn::standard {

inline constexpr const char* nom_fichier_poste = "poste-standard.json";

// Pretty-printed JSON (two-space indentation), members in record order, written atomically.
std::expected<void, std::string> ecrire_poste_standard(const std::filesystem::path& chemin,
                                                       const coeur::FichePoste& fiche);

}  // namespace tarvenn::standard
