// Saving a file into the user's Downloads folder under a proposed name: unsafe names refused, an existing
// file never replaced (a number is added), a missing folder never made.
#pragma once

#include "natif/services_natifs.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::natif {

inline constexpr const char* libelle_telechargements = "Téléchargements";

// The XDG download folder of the user, else "Downloads" in the home folder; none without a home folder.
std::optional<std::filesystem::path> dossier_telechargements();

// Variant n of a proposed name: n = 1 is the name itself, n ≥ 2 adds " (n)" before the last extension.
std::string variante_nom(std::string_view nom, unsigned n);

inline constexpr const char* texte_telechargements_introuvable =
    "Le dossier Téléchargements est introuvable sur cet ordinateur.";
inline constexpr const char* texte_telechargements_non_inscriptible =
    "Le dossier Téléchargements n'est pas accessible en écriture.";

// Whether `dossier` is a folder this process may create files in (its rights, a read-only disk): the
// failures below, checked before the content exists.
std::expected<void, std::string> verifier_telechargements(
    const std::optional<std::filesystem::path>& dossier);

// Writes `contenu` as a new file (mode 0600) in `dossier`: the name used and the label "Téléchargements",
// or the French text of the failure.
std::expected<FichierEnregistre, std::string> ecrire_dans_telechargements(
    const std::optional<std::filesystem::path>& dossier, std::string_view nom,
    const std::vector<std::uint8_t>& contenu);

}  // namespace tarvenn::natif
