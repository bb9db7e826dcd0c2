/*
 * Low-level POSIX file work for the vault's folder: writing whole buffers, filling or exclusively
 * creating files, checking that a path stays under a folder, and making private folders. The
 * writers share one loop over a descriptor and pass failures around as errno values, which the
 * folder functions turn into text only at the outer layer. Folder creation recurses from the
 * deepest missing folder up to the first existing one, then creates downwards.
 */
#include "coffre/fichiers_locaux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "coffre/ecriture_atomique.h"
#include "commun/erreur_systeme.h"

namespace tarvenn::coffre {

int ecrire_tout(int fd, std::span<const std::uint8_t> octets) {
    std::size_t fait = 0;
    while (fait < octets.size()) {
        // A write may take only part: with 10 bytes and 4 accepted, the next call starts at offset
        // 4 for the remaining 6. An empty buffer never reaches this call and gives 0.
        const ssize_t n = ::write(fd, octets.data() + fait, octets.size() - fait);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        fait += static_cast<std::size_t>(n);
    }
    return 0;
}

int ecrire_tout(int fd, std::string_view octets) {
    return ecrire_tout(fd, std::span(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()));
}

int remplacer_contenu_fichier(const std::filesystem::path& chemin, std::string_view octets) {
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    const int code = ecrire_tout(fd, octets);
    // The descriptor is closed whatever the write gave, but a close error counts only when the
    // write succeeded, so the first failure is the one told.
    if (::close(fd) != 0 && code == 0) return errno;
    return code;
}

std::expected<bool, int> creer_fichier_exclusif(const std::filesystem::path& chemin,
                                                std::span<const std::uint8_t> octets) {
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // With O_EXCL a symbolic link at this name also gives EEXIST, even a dangling one, so it
        // counts as a taken name.
        if (errno == EEXIST) return false;
        return std::unexpected(errno);
    }
    int code = ecrire_tout(fd, octets);
    if (::close(fd) != 0 && code == 0) code = errno;
    // Removal is reached only after this call created the file itself, so a file that was already
    // there is never unlinked.
    if (code != 0) {
        ::unlink(chemin.c_str());
        return std::unexpected(code);
    }
    return true;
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
        // An error here only ends the walk; weakly_canonical below sets ec afresh and decides.
        if (ec) break;
        if (fs::is_symlink(etat) && !fs::exists(partiel, ec)) return false;
    }
    const auto reel = fs::weakly_canonical(chemin, ec);
    if (ec) return false;
    // Compared name by name, not as text: /data/coffre-2 is not below /data/coffre, though its
    // string begins the same way.
    auto b = base.begin();
    auto r = reel.begin();
    for (; b != base.end(); ++b, ++r)
        if (r == reel.end() || *r != *b) return false;
    // Names must remain after the base, so the folder itself gives false.
    return r != reel.end();
}

int code_creation_dossiers(const std::filesystem::path& dossier) {
    if (dossier.empty()) return 0;
    struct stat etat {};
    if (::stat(dossier.c_str(), &etat) == 0) return S_ISDIR(etat.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    // With only /a existing, /a/b/c recurses to /a/b, then /a, which returns 0; /a/b and /a/b/c
    // are then made in that order. A relative single name has an empty parent and goes straight to
    // mkdir.
    if (auto parent = dossier.parent_path(); !parent.empty() && parent != dossier) {
        if (const int code = code_creation_dossiers(parent); code != 0) return code;
    }
    // EEXIST is accepted because the folder may have appeared since the stat, or been made by the
    // recursion when the path ends in a slash.
    if (::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

std::expected<void, std::string> creer_dossiers_manquants(const std::filesystem::path& dossier) {
    if (const int code = code_creation_dossiers(dossier); code != 0)
        return std::unexpected(texte_erreur_systeme(code));
    return {};
}

std::expected<void, std::string> preparer_dossier_prive(const std::filesystem::path& dossier) {
    if (const int code = code_creation_dossiers(dossier); code != 0)
        return std::unexpected(commun::mots_erreur_systeme(code));
    struct stat etat {};
    if (::stat(dossier.c_str(), &etat) != 0) return std::unexpected(commun::mots_erreur_systeme(errno));
    // The mask covers the setuid, setgid and sticky bits too, so 0755 and 01700 both lead to a
    // chmod, while an exact 0700 is left untouched.
    if ((etat.st_mode & 07777) != 0700 && ::chmod(dossier.c_str(), 0700) != 0)
        return std::unexpected(commun::mots_erreur_systeme(errno));
    return {};
}

}  // namespace tarvenn::coffre
