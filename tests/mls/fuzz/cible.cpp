// libFuzzer entry point over the MLS decoders; built by hand with fuzz/lancer (not part of the build).
// A broken property aborts so that the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "rejeu_decodeurs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    if (auto ecart = tarvenn::mls::test::rejouer_decodeurs(tarvenn::mls::Vue(donnees, taille))) {
        std::fprintf(stderr, "%s\n", ecart->c_str());
        std::abort();
    }
    return 0;
}
