// Speed of the lock code's Argon2id derivation with the costs of new codes (19 MiB, two passes, one lane):
// the time one check or one setting of a code takes on the blocking pool. Run by scripts/bench; the tests
// never time anything.
#include <benchmark/benchmark.h>

#include "compte/derivation_code.h"

namespace {

void BM_derivation_code(benchmark::State& etat) {
    const tarvenn::compte::ParametresDerivation parametres;
    std::vector<std::uint8_t> sel(16, 0x5a);
    for (auto _ : etat) {
        auto empreinte = tarvenn::compte::deriver_code_app(parametres, "4826", sel);
        if (!empreinte) {
            etat.SkipWithError("dérivation impossible");
            break;
        }
        benchmark::DoNotOptimize(*empreinte);
    }
}
BENCHMARK(BM_derivation_code)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
