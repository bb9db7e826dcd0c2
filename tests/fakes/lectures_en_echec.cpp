// A disk that fails its reads, for programs under test: loaded with LD_PRELOAD, this library makes every
// read of a regular file whose name (last component of its path) is listed in TARVENN_LECTURES_EN_ECHEC
// (names separated by ':') fail with EIO, as a failing disk does. Opening, stat, writes, renames and
// removals go through untouched; so does every other file.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool en_echec(int fd) {
    const char* noms = std::getenv("TARVENN_LECTURES_EN_ECHEC");
    if (!noms || !*noms) return false;
    struct stat etat;
    if (::fstat(fd, &etat) != 0 || !S_ISREG(etat.st_mode)) return false;
    char lien[64];
    std::snprintf(lien, sizeof lien, "/proc/self/fd/%d", fd);
    char chemin[4096];
    const ssize_t n = ::readlink(lien, chemin, sizeof chemin - 1);
    if (n <= 0) return false;
    const std::string_view complet(chemin, static_cast<std::size_t>(n));
    const std::string_view nom = complet.substr(complet.rfind('/') + 1);
    for (std::string_view reste = noms; !reste.empty();) {
        const auto fin = reste.find(':');
        if (reste.substr(0, fin) == nom) return true;
        if (fin == std::string_view::npos) break;
        reste.remove_prefix(fin + 1);
    }
    return false;
}

template <class F>
F suivante(const char* nom) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, nom));
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* tampon, size_t n) {
    static const auto vraie = suivante<ssize_t (*)(int, void*, size_t)>("read");
    if (en_echec(fd)) {
        errno = EIO;
        return -1;
    }
    return vraie(fd, tampon, n);
}

ssize_t pread(int fd, void* tampon, size_t n, off_t position) {
    static const auto vraie = suivante<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    if (en_echec(fd)) {
        errno = EIO;
        return -1;
    }
    return vraie(fd, tampon, n, position);
}

ssize_t pread64(int fd, void* tampon, size_t n, off64_t position) {
    static const auto vraie = suivante<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    if (en_echec(fd)) {
        errno = EIO;
        return -1;
    }
    return vraie(fd, tampon, n, position);
}

ssize_t readv(int fd, const struct iovec* morceaux, int nombre) {
    static const auto vraie = suivante<ssize_t (*)(int, const struct iovec*, int)>("readv");
    if (en_echec(fd)) {
        errno = EIO;
        return -1;
    }
    return vraie(fd, morceaux, nombre);
}
}
