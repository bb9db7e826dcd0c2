/*
 * Finds the Downloads folder and saves files there without replacing existing ones. The folder
 * comes from the XDG setting or the home directory, and callers pass it in as an optional, where
 * none gives the "not found" text. Writing checks the name, then tries numbered variants until one
 * can be created.
 */
#include "natif/telechargements.h"

#include "coffre/fichiers_locaux.h"
#include "commun/texte.h"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tarvenn::natif {
namespace {

constexpr unsigned variantes_max = 999;

// Refuses separators and any "..", even inside a name such as "a..b.txt", so that the name joined
// to the folder stays directly within it.
bool nom_acceptable(std::string_view nom) {
    if (nom.empty()) return false;
    if (nom.find('/') != std::string_view::npos || nom.find('\\') != std::string_view::npos) return false;
    if (nom.find("..") != std::string_view::npos) return false;
    // No control character (NUL included) and nothing but well-formed text reaches a file name.
    return !commun::contient_controle(nom);
}

// An empty HOME counts as unset and leads to the user database; none when that has no directory
// either.
std::optional<std::filesystem::path> dossier_personnel() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home);
    const passwd* p = getpwuid(getuid());
    if (p != nullptr && p->pw_dir != nullptr && *p->pw_dir != '\0') return std::filesystem::path(p->pw_dir);
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> dossier_telechargements() {
    // The string belongs to GLib and must not be freed; the path keeps its own copy.
    if (const gchar* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg != nullptr && *xdg != '\0')
        return std::filesystem::path(xdg);
    if (auto maison = dossier_personnel()) return *maison / "Downloads";
    return std::nullopt;
}

// The number goes before the last dot: "photo.jpg" with 3 gives "photo (3).jpg", "archive.tar.gz"
// with 2 gives "archive.tar (2).gz", and "notes" with 2 gives "notes (2)". For 0 or 1 the name is
// unchanged.
std::string variante_nom(std::string_view nom, unsigned n) {
    if (n <= 1) return std::string(nom);
    const auto point = nom.rfind('.');
    const std::string_view souche = point == std::string_view::npos ? nom : nom.substr(0, point);
    const std::string_view extension =
        point == std::string_view::npos ? std::string_view() : nom.substr(point);
    return std::string(souche) + " (" + std::to_string(n) + ")" + std::string(extension);
}

// stat follows links, so a link to a directory is accepted. Creating an entry takes both write and
// search rights on the folder.
std::expected<void, std::string> verifier_telechargements(
    const std::optional<std::filesystem::path>& dossier) {
    if (!dossier) return std::unexpected(std::string(texte_telechargements_introuvable));
    struct stat etat {};
    // With the effective rights, as the creation of the file will have them.
    if (::stat(dossier->c_str(), &etat) != 0 || !S_ISDIR(etat.st_mode) ||
        ::faccessat(AT_FDCWD, dossier->c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return std::unexpected(std::string(texte_telechargements_non_inscriptible));
    return {};
}

std::expected<FichierEnregistre, std::string> ecrire_dans_telechargements(
    const std::optional<std::filesystem::path>& dossier, std::string_view nom,
    const std::vector<std::uint8_t>& contenu) {
    if (!dossier) return std::unexpected(std::string(texte_telechargements_introuvable));
    if (!nom_acceptable(nom)) return std::unexpected(std::string("Nom de fichier refusé."));

    // The first try uses the plain name, so the last one ends in "(999)".
    for (unsigned n = 1; n <= variantes_max; ++n) {
        const std::string variante = variante_nom(nom, n);
        const std::filesystem::path chemin = *dossier / variante;
        const auto cree = coffre::creer_fichier_exclusif(chemin, contenu);
        // A false value means that the name is taken: go on to the next variant. Trying the
        // creation itself leaves no gap between a check and the write.
        if (cree && !*cree) continue;
        if (!cree) {
            // These codes point to the folder and give the same text as verifier_telechargements,
            // since its state may have changed after that check; others, such as a full disk, give
            // the general text.
            if (cree.error() == EACCES || cree.error() == EPERM || cree.error() == EROFS ||
                cree.error() == ENOENT || cree.error() == ENOTDIR)
                return std::unexpected(std::string(texte_telechargements_non_inscriptible));
            return std::unexpected(std::string("Le fichier n'a pas pu être écrit dans Téléchargements."));
        }
        return FichierEnregistre{variante, libelle_telechargements};
    }
    return std::unexpected(std::string("Trop de fichiers du même nom dans Téléchargements."));
}

}  // namespace tarvenn::natif
