// Local files of the application: the private data folder (0700), whole-file reads that tell a missing file
// from other failures, whole-buffer writes, and the system's error texts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commun/fichier_entier.h"

namespace tarvenn::coffre {

inline constexpr std::filesystem::perms droits_dossier_prive = std::filesystem::perms::owner_all;
inline constexpr std::filesystem::perms droits_fichier_prive =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Creates the folders of `dossier` that are missing, each 0700; existing ones are left as they are.
std::expected<void, std::string> creer_dossiers_manquants(const std::filesystem::path& dossier);
// The same, giving 0 or the errno value of the failure.
int code_creation_dossiers(const std::filesystem::path& dossier);

// Creates `dossier` and its missing ancestors (each new one 0700) and brings `dossier` itself to 0700 when it
// already existed with wider rights. The error says why in French ("disque en lecture seule").
std::expected<void, std::string> preparer_dossier_prive(const std::filesystem::path& dossier);

// Whole-file reads as src/commun's, for the files of the data folder: a file that exists but does not read is
// also left in place and kept from the writes that would replace it (coffre/fichiers_illisibles.h), and a
// FIFO, a device or a socket in a file's place is set aside (coffre/fichiers_mis_de_cote.h) and read as an
// absent file (unless it could not be moved: `non_fichier`). The system's error texts live in src/commun;
// named here too for the callers of this layer.
using commun::EchecLecture;
using commun::ErreurLecture;
using commun::texte_erreur_systeme;

std::expected<std::vector<std::uint8_t>, ErreurLecture> charger_fichier_entier(
    const std::filesystem::path& chemin);
std::expected<std::string, ErreurLecture> charger_texte_entier(const std::filesystem::path& chemin);
// The same read with the bytes handed over in pieces (commun::parcourir_fichier).
std::expected<void, ErreurLecture> parcourir_fichier(
    const std::filesystem::path& chemin, const std::function<void(std::span<const std::uint8_t>)>& recevoir);

// Whether `chemin` lies strictly below `dossier` once symbolic links and ".." are resolved. The file itself
// need not exist yet; a link on the way that leads nowhere is refused, since writing through it could land
// outside. `dossier` must exist.
bool chemin_dans_dossier(const std::filesystem::path& dossier, const std::filesystem::path& chemin);

// Writes all of `octets` to `fd`, going on after short writes and interruptions: 0, or the errno value of
// the failure (EIO when the system accepts no byte without saying why).
int ecrire_tout(int fd, std::span<const std::uint8_t> octets);
int ecrire_tout(int fd, std::string_view octets);

// Writes `octets` into `chemin`, created or emptied in place (0600, never through a symbolic link): for
// files rewritten whole before each use, where an atomic replacement buys nothing. 0 or the errno value.
int remplacer_contenu_fichier(const std::filesystem::path& chemin, std::string_view octets);

// Creates `chemin` exclusively (0600, never through a symbolic link) and writes `octets` into it: true once
// written, false when the name is already taken; any other failure is the errno value, the partial file
// removed.
std::expected<bool, int> creer_fichier_exclusif(const std::filesystem::path& chemin,
                                                std::span<const std::uint8_t> octets);

}  // namespace tarvenn::coffre
