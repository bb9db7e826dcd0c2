// Start at login: the desktop session's autostart entry that starts the program hidden (`--minimise`).
// On = the entry exists and is not hidden; the state cannot be told when the autostart folder is unreadable.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tarvenn {

inline constexpr const char* nom_entree_autolancement = "re.tarvenn.phone.desktop";

// The session's autostart folder: $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
std::filesystem::path dossier_autolancement();

// true, false, or none when the folder cannot be read.
std::optional<bool> autolancement_actif(const std::filesystem::path& dossier);

// Writes the entry (Exec = the program, quoted, then --minimise) or removes it. A program path holding a
// control character is refused.
std::expected<void, std::string> regler_autolancement(const std::filesystem::path& dossier, bool actif,
                                                      const std::filesystem::path& programme);

}  // namespace tarvenn
