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
    int code = 0;       // its errno value
};

// The whole content of a file, as bytes or as text.
std::expected<std::vector<std::uint8_t>, ErreurLecture> charger_fichier_entier(
    const std::filesystem::path& chemin);
std::expected<std::string, ErreurLecture> charger_texte_entier(const std::filesystem::path& chemin);

// From now on the reads of `chemin` open it and then fail with `code` (an errno value), as on a disk that
// fails; 0 reads it again. For the tests of what a read error does to the file's later saves.
void simuler_echec_lecture(const std::filesystem::path& chemin, int code);

}  // namespace tarvenn::commun
