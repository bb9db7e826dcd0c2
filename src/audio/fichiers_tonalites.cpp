#include "audio/fichiers_tonalites.h"

#include "audio/tonalites.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>
#include <vector>

namespace tarvenn::audio {
namespace {

std::string texte_erreur(const std::filesystem::path& chemin, int erreur) {
    return chemin.string() + " : " + std::strerror(erreur);
}

// Creates or truncates the file and writes all of it.
std::expected<void, std::string> ecrire_fichier(const std::filesystem::path& chemin,
                                                std::span<const std::uint8_t> octets) {
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(texte_erreur(chemin, errno));
    std::size_t ecrit = 0;
    while (ecrit < octets.size()) {
        const ssize_t n = ::write(fd, octets.data() + ecrit, octets.size() - ecrit);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int erreur = n < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected(texte_erreur(chemin, erreur));
        }
        ecrit += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return std::unexpected(texte_erreur(chemin, errno));
    return {};
}

std::expected<void, std::string> remplacer(const std::filesystem::path& dossier, const char* nom,
                                           std::span<const std::uint8_t> octets) {
    const auto cible = dossier / nom;
    const auto temporaire = dossier / (std::string(nom) + ".tmp");
    if (auto r = ecrire_fichier(temporaire, octets); !r) return r;
    if (::rename(temporaire.c_str(), cible.c_str()) != 0) return std::unexpected(texte_erreur(cible, errno));
    return {};
}

}  // namespace

std::expected<void, std::string> ecrire_sonneries(const std::filesystem::path& dossier,
                                                  std::string_view motif, std::uint8_t volume) {
    const auto normale = synthetiser_sonnerie(motif, volume, false);
    const auto discrete = synthetiser_sonnerie(motif, volume, true);
    if (auto r = remplacer(dossier, fichier_sonnerie, normale); !r) return r;
    return remplacer(dossier, fichier_signal_attente, discrete);
}

std::expected<void, std::string> ecrire_tonalites(const std::filesystem::path& dossier) {
    std::error_code erreur;
    const auto etat = std::filesystem::status(dossier / fichier_sonnerie, erreur);
    if (erreur || !std::filesystem::exists(etat)) {
        if (auto r = ecrire_sonneries(dossier, "carillon", 70); !r) return r;
    }
    if (auto r = ecrire_fichier(dossier / fichier_retour_appel, synthetiser_tonalite(1500, 3500, 1)); !r)
        return r;
    return ecrire_fichier(dossier / fichier_occupation, synthetiser_tonalite(500, 500, 4));
}

}  // namespace tarvenn::audio
