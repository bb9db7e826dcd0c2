/*
 * Reads regular files through one loop that the loaders and the piecewise reader share. The loop
 * opens the file, checks its kind and size on the open descriptor, announces the size, then hands
 * over the bytes block by block. The loaders collect the blocks in a container, while the
 * piecewise reader passes them straight to its caller. A table of simulated failures, shared by
 * the whole process, is consulted after the checks and before the first read.
 */
#include "commun/fichier_entier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace tarvenn::commun {

namespace {

struct EchecsSimules {
    // Lets a read skip the lock while no failure is simulated; the map itself is touched only
    // under `verrou`.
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
    // The path is normalised here as in simuler_echec_lecture, so "a/./b" and "a/b" name the same
    // entry. This is purely textual: a relative and an absolute path to one file remain two
    // entries.
    const auto trouve = e.codes.find(chemin.lexically_normal());
    return trouve == e.codes.end() ? 0 : trouve->second;
}

ErreurLecture echec(EchecLecture genre, int code) {
    return ErreurLecture{genre, texte_erreur_systeme(code), code};
}

// Reads the file to its end, handing its size to `taille` before the first byte and the bytes to `recevoir` in
// pieces as they come.
template <typename Taille, typename Recevoir>
std::expected<void, ErreurLecture> lire_par_morceaux(const std::filesystem::path& chemin, Taille&& taille,
                                                     Recevoir&& recevoir) {
    // Without blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // errno is copied at once, here and below, because a later call such as close may
        // overwrite it before the message is built.
        const int code = errno;
        return std::unexpected(echec(code == ENOENT ? EchecLecture::absent : EchecLecture::illisible, code));
    }
    struct stat etat {};
    // Asking the descriptor rather than the path ensures that the file checked is the very one
    // read, even if the name is given to another file meanwhile.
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
    // Placed after the real checks, so a missing file still reports `absent` even when a failure
    // is simulated for its path.
    if (const int code = echec_simule(chemin); code != 0) {
        ::close(fd);
        return std::unexpected(echec(EchecLecture::illisible, code));
    }
    taille(static_cast<std::size_t>(etat.st_size));
    std::uint64_t lus = 0;
    std::array<std::uint8_t, 65536> tampon;
    for (;;) {
        const ssize_t n = ::read(fd, tampon.data(), tampon.size());
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the call before any byte came: nothing is lost and the read is
            // simply tried again.
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return std::unexpected(echec(EchecLecture::illisible, code));
        }
        // A file that grows while it is read stops at the bound all the same.
        lus += static_cast<std::uint64_t>(n);
        // Checked before the piece is handed over, so the receiver never gets more than the bound.
        // A file of exactly 1 << 30 bytes passes; one byte more fails.
        if (lus > taille_max_fichier_entier) {
            ::close(fd);
            return std::unexpected(echec(EchecLecture::illisible, EFBIG));
        }
        // The span views `tampon`, which the next read overwrites: a receiver must copy what it
        // wants to keep before returning.
        recevoir(std::span<const std::uint8_t>(tampon.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return {};
}

// Reads the file to its end into `contenu` (any contiguous container of bytes or chars).
template <typename Contenu>
std::expected<Contenu, ErreurLecture> charger_entier(const std::filesystem::path& chemin) {
    Contenu contenu;
    // The announced size only reserves room; the content's length comes from the bytes actually
    // read, so a file that shrinks or grows meanwhile is still stored correctly. An empty file
    // gives an empty container, not an error.
    auto lu = lire_par_morceaux(
        chemin, [&contenu](std::size_t taille) { contenu.reserve(taille); },
        [&contenu](std::span<const std::uint8_t> morceau) {
            contenu.insert(contenu.end(), morceau.begin(), morceau.end());
        });
    if (!lu) return std::unexpected(std::move(lu.error()));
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

std::expected<void, ErreurLecture> parcourir_fichier(
    const std::filesystem::path& chemin, const std::function<void(std::span<const std::uint8_t>)>& recevoir) {
    return lire_par_morceaux(chemin, [](std::size_t) {}, recevoir);
}

void simuler_echec_lecture(const std::filesystem::path& chemin, int code) {
    auto& e = echecs_simules();
    std::lock_guard garde(e.verrou);
    if (code == 0)
        e.codes.erase(chemin.lexically_normal());
    else
        e.codes[chemin.lexically_normal()] = code;
    // Recomputed after each change, so removing the last entry restores the path without a lock.
    e.actifs = !e.codes.empty();
}

}  // namespace tarvenn::commun
