// Files that exist but do not read (their rights, an input error of the disk): the program goes on without
// their content, so a save of its own would replace data it never saw. Such a file is left where it lies:
// remembered for the process with the identity of the file found (device, inode, size and modification
// time), logged (WARN), told to the window once beside the files set aside (coffre/fichiers_mis_de_cote.h),
// and no write of this process replaces it until a read of it succeeds. A file that someone else has replaced
// or removed since is no longer that file, and writes go through again. A folder or a symbolic link in a
// file's place is not concerned: reading a folder fails and a write is refused by the system anyway, and a
// link is replaced.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "commun/fichier_entier.h"

namespace tarvenn::coffre {

// After a read of `chemin` that failed with `echec`: an unreadable regular file is remembered as above;
// anything else (absent, a folder, a link) changes nothing.
void retenir_echec_lecture(const std::filesystem::path& chemin, const commun::ErreurLecture& echec);
// After a read of `chemin` that succeeded, or found no file: writes over it are free again.
void oublier_echec_lecture(const std::filesystem::path& chemin);

// Whether a write may replace `chemin`: refused while it is an unreadable file remembered above, with a
// French text naming the file ("enregistrement de historique.kzv refusé : …").
std::expected<void, std::string> remplacement_permis(const std::filesystem::path& chemin);

// For a removal whose point is to forget what a file holds (the wipe of an account): when `chemin` is an
// unreadable file remembered above, it is removed (unlinking reads nothing) as a write of "no file" at a new
// rank, and forgotten; anything else is left to the writes. A failure is the removal's French text
// ("suppression de historique.kzv impossible : accès refusé"); the file is then as it was.
[[nodiscard]] std::expected<void, std::string> retirer_si_illisible(const std::filesystem::path& chemin);

}  // namespace tarvenn::coffre
