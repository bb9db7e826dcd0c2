// The mark file coffre-construction.json: the build identity for which the grouped vault item was last
// re-created, and how that identity is formed from the version and the running executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::coffre {

inline constexpr std::string_view nom_fichier_marque = "coffre-construction.json";

// Where the mark lives and the identity of the running build.
struct MarqueConfiguree {
    std::filesystem::path chemin;
    std::string construction;
};

// The `construction` member of the mark file, or nothing when the file is missing or unreadable (not a JSON
// object, `construction` missing or not a text). Unknown members are ignored.
std::optional<std::string> charger_marque_reappropriation(const std::filesystem::path& chemin);

// Writes {"construction":"…"} atomically; every failure is ignored.
void ecrire_marque_reappropriation(const MarqueConfiguree& marque);

// "version|size|mtime": the version, the executable's size in bytes and its modification time in whole
// seconds since 1970 (0 when before); the version alone when the executable cannot be examined.
std::string identite_construction(std::string_view version, const std::filesystem::path& executable);

}  // namespace tarvenn::coffre
