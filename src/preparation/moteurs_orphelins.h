// Engines left running by an earlier run of the program: found in /proc by their command line,
// which names this installation's engine folder after " -f ", then stopped politely and, if need be, by
// force.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvenn::preparation {

// The process identifier of one line of `ps -o pid= -o command=` when that line is an engine started on
// `dossier_moteur` by another process than `pid_propre`.
std::optional<std::uint32_t> analyser_ligne_ps(std::uint32_t pid_propre, std::string_view dossier_moteur,
                                               std::string_view ligne);

// The engines on `dossier_moteur`, read from /proc; empty when /proc cannot be read.
std::vector<std::uint32_t> lister_moteurs_orphelins(const std::filesystem::path& dossier_moteur);

// TERM (false) or KILL (true); failures ignored.
void envoyer_signal(std::uint32_t pid, bool kill);

// Stops the orphan engines: TERM, up to `grace_s` + 0.5 s for them to end, then KILL and up to 1 s more.
// Returns how many were found.
std::size_t nettoyer_moteurs_orphelins(const std::filesystem::path& dossier_moteur, std::uint64_t grace_s);

}  // namespace tarvenn::preparation
