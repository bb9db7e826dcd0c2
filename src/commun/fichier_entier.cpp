#include "commun/fichier_entier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace tarvenn::commun {

namespace {

struct EchecsSimules {
    std::atomic<bool> actifs{false};
    std::mutex verrou;
    std::map<std::filesystem::path, int> codes;
};

EchecsSimules& echecs_simules() {
    static EchecsSimules e;
    return e;
}

int echec_simule(const std::filesystem::path& chemin) {
    auto& e = echecs_simules();
    if (!e.actifs.load(std::memory_order_relaxed)) return 0;
    std::lock_guard garde(e.verrou);
    const auto trouve = e.codes.find(chemin.lexically_normal());
    return trouve == e.codes.end() ? 0 : trouve->second;
}

ErreurLecture echec(EchecLecture genre, int code) {
    return ErreurLecture{genre, texte_erreur_systeme(code), code};
}

// Reads the file to its end into `contenu` (any contiguous container of bytes or chars).
template <typename Contenu>
std::expected<Contenu, ErreurLecture> charger_entier(const std::filesystem::path& chemin) {
    // Without blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int code = errno;
        return std::unexpected(echec(code == ENOENT ? EchecLecture::absent : EchecLecture::illisible, code));
    }
    struct stat etat {};
    if (::fstat(fd, &etat) != 0) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(echec(EchecLecture::illisible, code));
    }
    if (!S_ISREG(etat.st_mode)) {
        ::close(fd);
        // A folder fails as its read would; anything else is never read.
        if (S_ISDIR(etat.st_mode)) return std::unexpected(echec(EchecLecture::illisible, EISDIR));
        return std::unexpected(ErreurLecture{EchecLecture::non_fichier, std::string(texte_non_fichier), 0});
    }
    if (static_cast<std::uint64_t>(etat.st_size) > taille_max_fichier_entier) {
        ::close(fd);
        return std::unexpected(echec(EchecLecture::illisible, EFBIG));
    }
    if (const int code = echec_simule(chemin); code != 0) {
        ::close(fd);
        return std::unexpected(echec(EchecLecture::illisible, code));
    }
    Contenu contenu;
    contenu.reserve(static_cast<std::size_t>(etat.st_size));
    char tampon[65536];
    for (;;) {
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return std::unexpected(echec(EchecLecture::illisible, code));
        }
        // A file that grows while it is read stops at the bound all the same.
        if (contenu.size() + static_cast<std::size_t>(n) > taille_max_fichier_entier) {
            ::close(fd);
            return std::unexpected(echec(EchecLecture::illisible, EFBIG));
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

void simuler_echec_lecture(const std::filesystem::path& chemin, int code) {
    auto& e = echecs_simules();
    std::lock_guard garde(e.verrou);
    if (code == 0)
        e.codes.erase(chemin.lexically_normal());
    else
        e.codes[chemin.lexically_normal()] = code;
    e.actifs = !e.codes.empty();
}

}  // namespace tarvenn::commun
