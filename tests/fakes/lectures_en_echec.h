// The environment of a program under test whose reads of some files fail with EIO, as on a failing disk
// (lectures_en_echec.cpp, loaded with LD_PRELOAD). The test target defines TARVENN_LECTURES_EN_ECHEC as the
// library's path.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace tarvenn::essai {

// Entries for `Lancement::environnement`: the reads of the regular files named `noms` (last component of
// their path) fail. The sanitizers' runtime is told not to mind a library loaded before it.
inline std::vector<std::string> environnement_lectures_en_echec(const std::string& bibliotheque,
                                                                const std::vector<std::string>& noms) {
    std::string liste;
    for (const auto& nom : noms)
        liste += (liste.empty() ? "" : ":") + nom;
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* avant = std::getenv("ASAN_OPTIONS"); avant && *avant) asan += std::string(":") + avant;
    return {"LD_PRELOAD=" + bibliotheque, "TARVENN_LECTURES_EN_ECHEC=" + liste, asan};
}

}  // namespace tarvenn::essai
