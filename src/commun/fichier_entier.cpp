#include "commun/fichier_entier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarvenn::commun {

namespace {

// Reads the file to its end into `contenu` (any contiguous container of bytes or chars).
template <typename Contenu>
std::expected<Contenu, ErreurLecture> charger_entier(const std::filesystem::path& chemin) {
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        return std::unexpected(ErreurLecture{code == ENOENT ? EchecLecture::absent : EchecLecture::illisible,
                                             texte_erreur_systeme(code)});
    }
    Contenu contenu;
    char tampon[65536];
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

}  // namespace

std::expected<std::vector<std::uint8_t>, ErreurLecture> charger_fichier_entier(
    const std::filesystem::path& chemin) {
    return charger_entier<std::vector<std::uint8_t>>(chemin);
}

std::expected<std::string, ErreurLecture> charger_texte_entier(const std::filesystem::path& chemin) {
    return charger_entier<std::string>(chemin);
}

}  // namespace tarvenn::commun
