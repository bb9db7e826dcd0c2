// Whole-file reads that tell a missing file from other failures. Only a regular file is read: the file is
// opened without blocking and checked before any byte is read, so that a FIFO or a device in a file's place
// never holds the reader nor feeds it without end; and no read takes more than `taille_max_fichier_entier`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur_systeme.h"

namespace tarvenn::commun {

enum class EchecLecture {
    absent,       // no such file
    illisible,    // any other failure (rights, a folder, an input error, a file too large)
    non_fichier,  // a FIFO, a device or a socket in the file's place: nothing read from it
};

inline constexpr std::string_view texte_non_fichier =
    "pas un fichier ordinaire (tube, périphérique ou socket)";

// Far above any file the program keeps (the largest, a sealed recording, stays under 64 MiB): a file larger
// than this is not read, and fails as `illisible` with EFBIG.
inline constexpr std::uint64_t taille_max_fichier_entier = std::uint64_t{1} << 30;

struct ErreurLecture {
    EchecLecture genre;
    std::string texte;  // the system's description (texte_erreur_systeme)
    int code = 0;       // its errno value
};

// The whole content of a file, as bytes or as text.
std::expected<std::vector<std::uint8_t>, ErreurLecture> charger_fichier_entier(
    const std::filesystem::path& chemin);
std::expected<std::string, ErreurLecture> charger_texte_entier(const std::filesystem::path& chemin);
// The same reading with the bytes handed to `recevoir` in pieces as they are read, none kept: for a reader
// that keeps part of a large file. A failure after some pieces were handed over fails the whole read.
std::expected<void, ErreurLecture> parcourir_fichier(
    const std::filesystem::path& chemin, const std::function<void(std::span<const std::uint8_t>)>& recevoir);

// From now on the reads of `chemin` open it and then fail with `code` (an errno value), as on a disk that
// fails; 0 reads it again. For the tests of what a read error does to the file's later saves.
void simuler_echec_lecture(const std::filesystem::path& chemin, int code);

}  // namespace tarvenn::commun
