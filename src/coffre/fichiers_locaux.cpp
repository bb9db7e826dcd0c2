#include "coffre/fichiers_locaux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarvenn::coffre {

std::string texte_erreur_systeme(int code) {
    return std::system_category().message(code);
}

bool chemin_dans_dossier(const std::filesystem::path& dossier, const std::filesystem::path& chemin) {
    namespace fs = std::filesystem;
    if (dossier.empty() || chemin.empty()) return false;
    std::error_code ec;
    const auto base = fs::canonical(dossier, ec);
    if (ec) return false;
    // The part of the path that exists is resolved (links included), the rest is taken lexically; a link
    // that leads nowhere would stop that resolution early, so it is refused here.
    fs::path partiel;
    for (const auto& morceau : fs::absolute(chemin, ec).lexically_normal()) {
        partiel /= morceau;
        const auto etat = fs::symlink_status(partiel, ec);
        if (ec) break;
        if (fs::is_symlink(etat) && !fs::exists(partiel, ec)) return false;
    }
    const auto reel = fs::weakly_canonical(chemin, ec);
    if (ec) return false;
    auto b = base.begin();
    auto r = reel.begin();
    for (; b != base.end(); ++b, ++r)
        if (r == reel.end() || *r != *b) return false;
    return r != reel.end();
}

int code_creation_dossiers(const std::filesystem::path& dossier) {
    if (dossier.empty()) return 0;
    struct stat etat {};
    if (::stat(dossier.c_str(), &etat) == 0) return S_ISDIR(etat.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    if (auto parent = dossier.parent_path(); !parent.empty() && parent != dossier) {
        if (const int code = code_creation_dossiers(parent); code != 0) return code;
    }
    if (::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

std::expected<void, std::string> creer_dossiers_manquants(const std::filesystem::path& dossier) {
    if (const int code = code_creation_dossiers(dossier); code != 0)
        return std::unexpected(texte_erreur_systeme(code));
    return {};
}

std::expected<void, std::string> preparer_dossier_prive(const std::filesystem::path& dossier) {
    if (auto r = creer_dossiers_manquants(dossier); !r) return r;
    struct stat etat {};
    if (::stat(dossier.c_str(), &etat) != 0) return std::unexpected(texte_erreur_systeme(errno));
    if ((etat.st_mode & 07777) != 0700 && ::chmod(dossier.c_str(), 0700) != 0)
        return std::unexpected(texte_erreur_systeme(errno));
    return {};
}

std::expected<std::vector<std::uint8_t>, ErreurLecture> lire_fichier_entier(
    const std::filesystem::path& chemin) {
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        return std::unexpected(ErreurLecture{code == ENOENT ? EchecLecture::absent : EchecLecture::illisible,
                                             texte_erreur_systeme(code)});
    }
    std::vector<std::uint8_t> contenu;
    std::uint8_t tampon[65536];
    for (;;) {
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return std::unexpected(ErreurLecture{EchecLecture::illisible, texte_erreur_systeme(code)});
        }
        contenu.insert(contenu.end(), tampon, tampon + n);
    }
    ::close(fd);
    return contenu;
}

}  // namespace tarvenn::coffre
