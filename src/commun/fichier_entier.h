// Whole-file reads that tell a missing file from other failures.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "commun/erreur_systeme.h"

namespace tarvenn::commun {

enum class EchecLecture {
    absent,     // no such file
    illisible,  // any other failure (rights, a folder, an input error)
};

struct ErreurLecture {
    EchecLecture genre;
    std::string texte;  // the system's description (texte_erreur_systeme)
};

// The whole content of a file, as bytes or as text.
std::expected<std::vector<std::uint8_t>, ErreurLecture> charger_fichier_entier(
    const std::filesystem::path& chemin);
std::expected<std::string, ErreurLecture> charger_texte_entier(const std::filesystem::path& chemin);

}  // namespace tarvenn::commun
