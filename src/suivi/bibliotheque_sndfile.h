// The WAV reading library taken at its first use (a recorded call's files) rather than linked: the functions
// the recorder calls, found once in the library. Only its header (types, constants) is compiled in.
#pragma once

#include <sndfile.h>

#include <expected>
#include <string>

namespace tarvenn::suivi {

struct FonctionsSndfile {
    decltype(&sf_open) open;
    decltype(&sf_close) close;
    decltype(&sf_readf_short) readf_short;
    decltype(&sf_seek) seek;
};

// The program's library, loaded once by whichever thread asks first; the same answer after. The error is the
// loader's text.
const std::expected<FonctionsSndfile, std::string>& fonctions_sndfile();

// The library loaded from `bibliotheque` (a run-time name or a path), anew at each call.
std::expected<FonctionsSndfile, std::string> charger_sndfile(const char* bibliotheque);

}  // namespace tarvenn::suivi
