/*
 * Synthesises the tones in memory and writes them as files into an existing folder.
 * ecrire_tonalites prepares the whole folder and goes through ecrire_sonneries only when there is
 * no ring yet, while a change of setting can call ecrire_sonneries directly.
 */
#include "audio/fichiers_tonalites.h"

#include "audio/tonalites.h"

#include <span>
#include <vector>

#include "coffre/ecriture_atomique.h"

namespace tarvenn::audio {
std::expected<void, std::string> ecrire_sonneries(const std::filesystem::path& dossier,
                                                  std::string_view motif, std::uint8_t volume) {
    // The folder is the engine's, made by its caller: a missing one is an error, not something to create.
    std::error_code erreur;
    // The error_code form does not throw; a folder that cannot be examined is reported like a
    // missing one.
    if (!std::filesystem::is_directory(dossier, erreur))
        return std::unexpected("enregistrement de " + std::string(fichier_sonnerie) +
                               " impossible : dossier introuvable");
    // Both sounds are built before the first write. If the second write fails, the first file has
    // already been replaced.
    const auto normale = synthetiser_sonnerie(motif, volume, false);
    const auto discrete = synthetiser_sonnerie(motif, volume, true);
    if (auto r = coffre::ecrire_fichier_atomique(dossier / fichier_sonnerie, normale); !r) return r;
    return coffre::ecrire_fichier_atomique(dossier / fichier_signal_attente, discrete);
}

std::expected<void, std::string> ecrire_tonalites(const std::filesystem::path& dossier) {
    std::error_code erreur;
    const auto etat = std::filesystem::status(dossier / fichier_sonnerie, erreur);
    // Only existence counts, so a ring already written from the user's setting is kept as it is.
    if (erreur || !std::filesystem::exists(etat)) {
        if (auto r = ecrire_sonneries(dossier, "carillon", 70); !r) return r;
    }
    if (auto r = coffre::ecrire_fichier_atomique(dossier / fichier_retour_appel,
                                                 synthetiser_tonalite(1500, 3500, 1));
        !r)
        return r;
    return coffre::ecrire_fichier_atomique(dossier / fichier_occupation, synthetiser_tonalite(500, 500, 4));
}

}  // namespace tarvenn::audio
