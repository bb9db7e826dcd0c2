// The calls open now, kept on disk while they last (appels-ouverts.kzv beside historique.kzv, sealed alike):
// when the program or its engine dies under a call, the next start finds them there and gives each its
// history line, as it stood at the last write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "coeur/coeur.h"
#include "coeur/placement_appel.h"

namespace tarvenn::coeur {

inline constexpr std::string_view nom_appels_ouverts = "appels-ouverts.kzv";
// How often the lines of calls still open are written again while nothing else about them changes: what a
// cut call's duration may lack (with the one-second tick that notices it is due, and the whole seconds the
// durations count).
inline constexpr int64_t rafraichir_appels_ouverts_ms = 30'000;
// The lines the file holds at most, written or read: the calls the engine can hold at once, and as many
// ended ones whose history line is not on disk yet. Lines past them in a file are not read.
inline constexpr std::size_t lignes_appels_ouverts_max = 2 * appels_ouverts_max;

// Brings the file in line with the call table: written at once when a call opened at the engine, was
// answered, held, resumed or ended, or its line changed otherwise, and every `rafraichir_appels_ouverts_ms`
// while one is open, for its duration. An ended call stays in the file, with its final line, until the
// history on disk holds that line, so that no instant of a kill finds it in neither file. Once no call is
// left, the file is emptied. Cheap when nothing changed: every publication of the state calls it, and so
// does the one-second tick. Called unlocked; the write runs on the core's writer.
void noter_appels_ouverts(Coeur& c);

// At start, on the history just read from `historique`: the calls an earlier run left open and that the
// history lacks get their lines (newest first, as the history keeps them), the history is saved, and the
// open calls' file is emptied. When the history cannot be saved the file stays, for the next start. A folder
// in the file's place is set aside and told as a damaged file is.
void reprendre_appels_ouverts(const FichierScelle& historique, LignesHistorique& lignes);

}  // namespace tarvenn::coeur
