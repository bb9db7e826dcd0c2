/*
 * Finds the gateway by following Linux's /proc/self/exe link to the running binary and looking in
 * its folder.
 */
#include "moteur/passerelle/chemin_passerelle.h"

#include <unistd.h>

#include <system_error>

namespace tarvenn::moteur::passerelle {

std::optional<std::filesystem::path> chemin_passerelle_dans(const std::filesystem::path& dossier) {
    auto chemin = dossier / nom_passerelle;
    std::error_code ec;
    // The error code overload makes a missing file a plain false instead of an exception; access
    // then tests the execute permission for this process's real user.
    if (!std::filesystem::is_regular_file(chemin, ec) || access(chemin.c_str(), X_OK) != 0)
        return std::nullopt;
    return chemin;
}

std::optional<std::filesystem::path> chemin_passerelle() {
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || executable.empty()) return std::nullopt;
    return chemin_passerelle_dans(executable.parent_path());
}

}  // namespace tarvenn::moteur::passerelle
