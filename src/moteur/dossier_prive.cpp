/*
 * Provides a folder for files the engine must read, trying the runtime directory first and a new
 * folder under /tmp second. A runtime path that is refused leads to the second attempt instead of
 * a failure.
 */
#include "moteur/dossier_prive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "moteur/configuration_moteur.h"

namespace tarvenn::moteur {

namespace {

// Creates `chemin` (0700) or accepts it when it is a real folder of ours that nobody else can enter.
bool dossier_a_nous(const std::filesystem::path& chemin) {
    if (mkdir(chemin.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat etat {};
    // lstat does not follow a symbolic link at the end of the path, so a link fails the S_ISDIR
    // test below even when its target is a folder.
    if (lstat(chemin.c_str(), &etat) != 0) return false;
    if (!S_ISDIR(etat.st_mode) || etat.st_uid != geteuid()) return false;
    if ((etat.st_mode & 0077) != 0 && chmod(chemin.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

std::optional<std::filesystem::path> dossier_prive(std::string_view nom) {
    if (const char* execution = std::getenv("XDG_RUNTIME_DIR"); execution != nullptr && execution[0] == '/') {
        std::filesystem::path chemin = std::filesystem::path(execution) / std::string(nom);
        if (chemin_sans_espace(chemin) && dossier_a_nous(chemin)) return chemin;
    }
    std::string modele = "/tmp/" + std::string(nom) + "-XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs a writable buffer ending in a null byte.
    std::vector<char> tampon(modele.begin(), modele.end());
    tampon.push_back('\0');
    if (mkdtemp(tampon.data()) == nullptr) return std::nullopt;
    std::filesystem::path chemin(tampon.data());
    if (!chemin_sans_espace(chemin)) return std::nullopt;
    return chemin;
}

}  // namespace tarvenn::moteur
