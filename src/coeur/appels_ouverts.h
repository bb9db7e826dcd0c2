// The calls open now, kept on disk while they last (appels-ouverts.kzv beside historique.kzv, sealed alike):
// when the program or its engine dies under a call, the next start finds them there and gives each its
// history line, as it stood at the last write.
#pragma once

#include <cstdint>
#include <string_view>

#include "coeur/coeur.h"

namespace tarvenn::coeur {

inline constexpr std::string_view nom_appels_ouverts = "appels-ouverts.kzv";
// How often the lines of calls still open are written again while nothing else changes: what a cut call's
// duration may lack.
inline constexpr int64_t rafraichir_appels_ouverts_ms = 5000;

// One tick of call supervision: the open calls' lines are written when a call opened, ended or changed its
// outcome since the last write, and every `rafraichir_appels_ouverts_ms` while one is open; once none is, the
// file is emptied. Called unlocked; the write runs on the core's writer.
void noter_appels_ouverts(Coeur& c);

// At start, on the history just read from `historique`: the calls an earlier run left open and that the
// history lacks get their lines (newest first, as the history keeps them), the history is saved, and the
// open calls' file is emptied. When the history cannot be saved the file stays, for the next start.
void reprendre_appels_ouverts(const FichierScelle& historique, LignesHistorique& lignes);

}  // namespace tarvenn::coeur
