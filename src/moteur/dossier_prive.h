// Private folders for files the engine must read from a path without white space (tones, trust file):
// "$XDG_RUNTIME_DIR/<nom>" (mode 0700, owned by us), else a fresh folder made by mkdtemp under /tmp.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvenn::moteur {

// The private folder `nom`; none when neither place gives a folder without white space in its path.
std::optional<std::filesystem::path> dossier_prive(std::string_view nom);

}  // namespace tarvenn::moteur
