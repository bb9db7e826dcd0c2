// The end-to-end local files `etat.bin` and `attente.bin`: sealed like the other local files, but every
// write under a fresh key, the vault item `cle-e2e` keeping the current key and the one before it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "coffre/coffre.h"
#include "coffre/fichier_scelle.h"

namespace tarvenn::e2e {

inline constexpr const char* nom_cles_e2e = "cle-e2e";
inline constexpr const char* fichier_etat = "etat.bin";
inline constexpr const char* fichier_attente = "attente.bin";
inline constexpr const char* texte_cles_corrompues = "clé e2e corrompue";
inline constexpr const char* texte_espace_non_ouvert = "Espace Personnel non ouvert sur cet appareil.";
inline constexpr const char* texte_etat_illisible = "État de l'espace Personnel illisible sur cet appareil.";

// The vault item `cle-e2e`: {"courant","precedent"}, each standard padded Base64 of 32 bytes.
struct ClesE2e {
    std::optional<CleScellement> courant;
    std::optional<CleScellement> precedent;
};

// A missing item gives no keys; a value that is not a well-formed key makes that key absent.
std::expected<ClesE2e, std::string> charger_cles_e2e(Coffre& coffre);
std::string json_cles_e2e(const ClesE2e& cles);

// Seals `clair` under a new key into `dossier/nom`: the temporary file first, then the key item rotated,
// then the rename, so the file on disk always opens with one of the two keys. Writes of both files are
// serialised in the process around the rotation and the rename.
[[nodiscard]] std::expected<void, std::string> sceller_fichier_e2e(const std::filesystem::path& dossier,
                                                                   Coffre& coffre, std::string_view clair,
                                                                   std::string_view nom);

// Removes `dossier/nom` in the order of its writes (coffre::supprimer_fichier): a seal decided before and
// renamed after is dropped, one decided after puts the file back. Call it under the lock that guards the
// file's content, as its writes are. A file already absent counts as removed.
[[nodiscard]] std::expected<void, std::string> supprimer_fichier_e2e(const std::filesystem::path& dossier,
                                                                     std::string_view nom);

enum class EchecFichierE2e {
    absent,     // missing or unreadable as a file
    illisible,  // opens with neither key
    cles,       // the key item could not be read (its text in `texte`)
};
struct ErreurFichierE2e {
    EchecFichierE2e genre;
    std::string texte;
};

// The plaintext of `dossier/nom`, tried with `courant`, then `precedent`.
std::expected<std::string, ErreurFichierE2e> charger_fichier_e2e(const std::filesystem::path& dossier,
                                                                 Coffre& coffre, std::string_view nom);

// `etat.bin` with the user's texts of the space loader.
std::expected<std::string, std::string> charger_etat_bin(const std::filesystem::path& dossier,
                                                         Coffre& coffre);

}  // namespace tarvenn::e2e
