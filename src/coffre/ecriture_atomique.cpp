#include "coffre/ecriture_atomique.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "coffre/fichiers_locaux.h"

namespace tarvenn::coffre {

namespace {

std::unexpected<std::string> echec(int code) {
    return std::unexpected(texte_erreur_systeme(code));
}

std::expected<void, std::string> ecrire_tout(int fd, std::span<const std::uint8_t> octets) {
    std::size_t fait = 0;
    while (fait < octets.size()) {
        const ssize_t n = ::write(fd, octets.data() + fait, octets.size() - fait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return echec(errno);
        }
        fait += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, std::string> ecrire_temporaire(const std::filesystem::path& temporaire,
                                                   std::span<const std::uint8_t> octets) {
    const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return echec(errno);
    std::expected<void, std::string> r;
    // A temporary file left by an earlier run may carry wider rights.
    if (::fchmod(fd, 0600) != 0) r = echec(errno);
    if (r) r = ecrire_tout(fd, octets);
    if (r && ::fsync(fd) != 0) r = echec(errno);
    if (::close(fd) != 0 && r) r = echec(errno);
    return r;
}

std::expected<void, std::string> vider_dossier(const std::filesystem::path& dossier) {
    const int fd = ::open(dossier.empty() ? "." : dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return echec(errno);
    std::expected<void, std::string> r;
    // Some file systems cannot flush a folder; the rename is then as durable as they make it.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) r = echec(errno);
    ::close(fd);
    return r;
}

}  // namespace

std::filesystem::path chemin_temporaire(const std::filesystem::path& chemin) {
    auto temporaire = chemin;
    temporaire.replace_extension("tmp");
    return temporaire;
}

std::expected<void, std::string> ecrire_fichier_atomique(const std::filesystem::path& chemin,
                                                         std::span<const std::uint8_t> octets,
                                                         const std::function<void()>& avant_renommage) {
    const auto dossier = chemin.parent_path();
    if (auto r = creer_dossiers_manquants(dossier); !r) return r;
    const auto temporaire = chemin_temporaire(chemin);
    if (auto r = ecrire_temporaire(temporaire, octets); !r) return r;
    if (avant_renommage) avant_renommage();
    if (::rename(temporaire.c_str(), chemin.c_str()) != 0) return echec(errno);
    return vider_dossier(dossier);
}

std::expected<void, std::string> ecrire_fichier_atomique(const std::filesystem::path& chemin,
                                                         std::span<const std::uint8_t> octets) {
    return ecrire_fichier_atomique(chemin, octets, {});
}

std::expected<void, std::string> ecrire_fichier_atomique(const std::filesystem::path& chemin,
                                                         std::string_view octets) {
    return ecrire_fichier_atomique(
        chemin, std::span(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()), {});
}

}  // namespace tarvenn::coffre
