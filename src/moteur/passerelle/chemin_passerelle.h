// Where the engine gateway is installed: beside the program's executable. The engine location takes it last,
// after the engine named by the environment and the engine installed in the data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvenn::moteur::passerelle {

inline constexpr std::string_view nom_passerelle = "tarvenn-moteur";

// The gateway in `dossier`, when it is there as an executable regular file.
std::optional<std::filesystem::path> chemin_passerelle_dans(const std::filesystem::path& dossier);

// The gateway beside the running executable.
std::optional<std::filesystem::path> chemin_passerelle();

}  // namespace tarvenn::moteur::passerelle
