/*
 * Takes exclusive flock locks and ties each to a descriptor owned by a VerrouFichier, whose
 * destruction closes it and so releases the lock.
 */
#include "coffre/verrou_dossier.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "commun/erreur_systeme.h"

namespace tarvenn::coffre {

// The source is left with -1, so only the new owner closes the descriptor.
VerrouFichier::VerrouFichier(VerrouFichier&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}

VerrouFichier::~VerrouFichier() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<VerrouFichier, int> verrouiller_fichier(const std::filesystem::path& chemin, bool attendre) {
    // O_NOFOLLOW refuses a symbolic link as the last path component; O_CLOEXEC keeps an executed
    // child from inheriting the descriptor, and the lock with it.
    const int fd = ::open(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(errno);
    VerrouFichier verrou(fd);
    // A signal interrupting the wait (EINTR) restarts it. On other errors errno is copied before
    // `verrou` closes the descriptor.
    while (::flock(fd, LOCK_EX | (attendre ? 0 : LOCK_NB)) != 0)
        if (errno != EINTR) return std::unexpected(errno);
    return verrou;
}

std::expected<VerrouFichier, std::string> verrouiller_dossier_donnees(const std::filesystem::path& dossier) {
    auto verrou = verrouiller_fichier(dossier / fichier_verrou_donnees, false);
    if (verrou) return std::move(*verrou);
    if (verrou.error() == EWOULDBLOCK)
        return std::unexpected("le dossier de données " + dossier.string() +
                               " est déjà utilisé par un autre processus de Tarvenn Phone");
    return std::unexpected("dossier de données " + dossier.string() +
                           " impossible à verrouiller : " + commun::mots_erreur_systeme(verrou.error()));
}

}  // namespace tarvenn::coffre
