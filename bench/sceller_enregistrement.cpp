// The recorder's process for banc_enregistrement: the engine's two WAV files of a call sealed into one FLAC,
// as the program does it at a call's end, and nothing else. It is built from the sources of that work alone,
// so that the process loads only the libraries the recorder uses (the encoder and the cipher), as the
// program's recorder, already running, loads none.
//
//   sceller_enregistrement ENVOI.wav RECU.wav SORTIE   its time in seconds, the FLAC size and the peak memory
//   sceller_enregistrement --rien                      the peak memory of a process doing nothing
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "enregistrement_banc.h"
#include "suivi/scellement_flac.h"

namespace {

// The peak resident set of this process since its start, in MiB. Read from the process itself: the
// children's figure from wait4 would also count the parent's memory mapped before the program was loaded.
double pointe_memoire_mio() {
    std::ifstream f("/proc/self/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.starts_with("VmHWM:")) return std::stod(ligne.substr(6)) / 1024;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--rien") == 0) {
        std::printf("0 0 %.3f\n", pointe_memoire_mio());
        return 0;
    }
    if (argc != 4) return 2;
    const auto debut = std::chrono::steady_clock::now();
    auto envoi = tarvenn::suivi::LectureFlux::ouvrir({argv[1]});
    auto reception = tarvenn::suivi::LectureFlux::ouvrir({argv[2]});
    if (!envoi || !reception) return 2;
    // The recorder's size cap is lifted: the whole call is encoded.
    auto r =
        tarvenn::suivi::sceller_flac_appel(std::move(*envoi), std::move(*reception),
                                           tarvenn::FichierScelle{argv[3], tarvenn::banc::cle_enregistrement},
                                           std::numeric_limits<std::uint64_t>::max());
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    std::printf("%.6f %llu %.3f\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count(),
                static_cast<unsigned long long>(r->taille), pointe_memoire_mio());
    return 0;
}
