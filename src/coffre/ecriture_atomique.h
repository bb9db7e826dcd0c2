// Atomic replacement of a local file: the bytes go to a temporary file beside the target (same stem,
// extension "tmp"), which is flushed to disk, renamed over the target, and the folder is flushed in turn.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tarvenn::coffre {

// historique.kzv → historique.tmp, reglages.json → reglages.tmp, x → x.tmp.
std::filesystem::path chemin_temporaire(const std::filesystem::path& chemin);

// Creates the missing folders of the path (0700), writes the temporary file (0600), flushes it, renames it
// over `chemin` and flushes the folder. On failure the error is the system's description and the target is
// untouched unless the rename happened. Writers of one target must not run at the same time.
std::expected<void, std::string> ecrire_fichier_atomique(const std::filesystem::path& chemin,
                                                         std::span<const std::uint8_t> octets);
std::expected<void, std::string> ecrire_fichier_atomique(const std::filesystem::path& chemin,
                                                         std::string_view octets);

// The same, calling `avant_renommage` once the temporary file is complete and flushed, just before the
// rename.
std::expected<void, std::string> ecrire_fichier_atomique(const std::filesystem::path& chemin,
                                                         std::span<const std::uint8_t> octets,
                                                         const std::function<void()>& avant_renommage);

}  // namespace tarvenn::coffre
