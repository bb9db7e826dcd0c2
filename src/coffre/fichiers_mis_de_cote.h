// Files read at start that the program could not make sense of: each is renamed beside itself as
// "<stem>.illisible", or "<stem>-2.illisible", "<stem>-3.illisible"… when that name is taken (past the
// thousandth, "<stem>-<16 random hex digits>.illisible"), so that a later damage never replaces an earlier
// copy. The renaming is logged (WARN) and remembered, so that the window can tell the user once what was
// reset and where the copy lies: for the process, and, once the program names its file
// (`garder_mises_de_cote`), on disk until the window has taken it, so that a program stopped before that
// still tells it at its next start (the copy itself no longer looks damaged then).
//
// That file, "mises-de-cote.json" in the data folder, is a JSON array of the entries not yet taken, each
// {"fichier", "copie", "messagesPerdus"?} as in `FichierMisDeCote`; it is rewritten whole (atomically) at
// each entry and removed once the window has taken them. Files left in place are not kept there: the next
// start finds them again as long as they do not read. That file follows the rule of every data file: one that
// does not read is left where it lies, never written over nor removed (its notices come back once it reads);
// one that does not make sense (not such a list, an entry ill-formed or over the bounds of a local name or
// path, more than `mises_de_cote_max` entries) is set aside as above and told, its well-formed entries kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::coffre {

struct FichierMisDeCote {
    std::string fichier;          // the file's name as it was ("reglages.json")
    std::filesystem::path copie;  // where it now lies
    // For a file of messages, how many were lost with it.
    std::optional<std::uint64_t> messages_perdus{};
    // For a file that could not be read at all and was left in place (coffre/fichiers_illisibles.h): why, in
    // the user's language ("accès refusé"); `copie` is then the file itself. Empty for a file set aside.
    std::string laisse{};
};

// Renames `chemin` to the first free name of the sequence above (never replacing a file) and gives the new
// path; nothing when the file could not be moved (it is then left where it is, and the failure logged).
// `messages_perdus` is told with it.
std::optional<std::filesystem::path> mettre_de_cote(const std::filesystem::path& chemin,
                                                    std::optional<std::uint64_t> messages_perdus = {});

inline constexpr const char* nom_mises_de_cote = "mises-de-cote.json";
// The notices kept at most, in that file and in the process: far more than the files the program keeps; past
// it the oldest are dropped.
inline constexpr std::size_t mises_de_cote_max = 1000;

// For a file whose content must go (the lists of an account wiped): removes every copy of `chemin` set aside
// (any name of the sequence above, whatever run made it) and forgets the notices about that file, on disk
// too. Success, or the first removal's French text ("suppression de historique.illisible impossible : …");
// the other copies are still removed.
[[nodiscard]] std::expected<void, std::string> retirer_copies_mises_de_cote(
    const std::filesystem::path& chemin);

class RangEcriture;

// A file of an account wiped, once the saves decided before it are done (its rank taken): the file itself,
// then every copy of it set aside, as above. The first failure; the other removals are still done.
[[nodiscard]] std::expected<void, std::string> supprimer_avec_copies(const RangEcriture& rang);

// Whether a copy of `chemin` set aside lies beside it (made by any run).
bool copie_mise_de_cote(const std::filesystem::path& chemin);

// From now on the entries of files set aside are kept in `fichier` too until taken; the entries an earlier
// run kept there come first in the list. Empty: no longer kept on disk.
void garder_mises_de_cote(const std::filesystem::path& fichier);

// Remembers `chemin`, a file that does not read and is left where it lies, for the same list (with the
// reason), and signals it as a file set aside is.
void signaler_fichier_laisse(const std::filesystem::path& chemin, std::string raison);

// The files set aside since the start (or kept from an earlier run) that the window was not yet told about,
// in the order they were set aside; the list is emptied, on disk too.
std::vector<FichierMisDeCote> prendre_fichiers_mis_de_cote();

// Called after each file set aside from now on (on the thread that set it aside, with no lock of this
// registry held), so that the window asks for the list again whenever damage is found; empty: nobody.
void signaler_mises_de_cote(std::function<void()> signal);

}  // namespace tarvenn::coffre
