// The interface's error log "erreurs-interface.log" in the data folder: one cleaned line per entry, stamped
// in UTC, the file cut back to its last 32000 bytes once it has reached 64001 bytes.
#pragma once

#include "commun/temps.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvenn::bureau {

inline constexpr std::string_view nom_journal_interface = "erreurs-interface.log";
inline constexpr std::size_t journal_interface_seuil = 64001;
inline constexpr std::size_t journal_interface_garde = 32000;
// The longest request of the command `journaliser_erreur` read (its name and JSON body as sent).
inline constexpr std::size_t taille_max_requete_journal = 128 * 1024;

// Control characters other than the line feed removed (U+0000–U+001F, U+007F–U+009F), then at most 4000
// characters, then each line feed made " | ".
std::string nettoyer_texte_interface(std::string_view texte);

// The log's text once cut back: unchanged below 64001 bytes, else its last 32000 bytes from the first
// character boundary at or after that point.
std::string couper_journal_interface(std::string texte);

// Writes "<instant> [interface] <cleaned text>" to standard error and appends it to the log file, rewritten
// whole. A failed write loses that entry (it reached standard error): it is logged and its text returned.
std::expected<void, std::string> journaliser_erreur_interface(const std::filesystem::path& dossier,
                                                              std::string_view texte,
                                                              commun::Instant instant);

}  // namespace tarvenn::bureau
