// Cost of serving the embedded interface: finding an asset and decompressing it anew, for the main script
// (the largest asset), the page with its security policy, and a miss that falls back to the page.
#include "interface/actifs.h"
#include "interface/table_ressources.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

using namespace tarvenn::interface;

// The largest script of the table: the interface itself.
std::string_view script_principal() {
    std::string_view cle;
    std::size_t taille = 0;
    for (const auto& a : actifs_compresses())
        if (a.cle.ends_with(".js") && a.taille > taille) {
            cle = a.cle;
            taille = a.taille;
        }
    return cle;
}

void lecture_script_principal(benchmark::State& etat) {
    const TableEmbarquee table;
    const auto cle = script_principal();
    std::size_t octets = 0;
    for (auto _ : etat) {
        auto r = table.lire(cle);
        if (!r) {
            etat.SkipWithError("script principal introuvable");
            return;
        }
        octets = r->size();
        benchmark::DoNotOptimize(r->data());
    }
    etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations()) * static_cast<int64_t>(octets));
    etat.SetLabel(std::string(cle));
}
BENCHMARK(lecture_script_principal);

void requete_page(benchmark::State& etat) {
    const auto source = table_ressources();
    for (auto _ : etat) {
        auto r = source->trouver("/");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(requete_page);

void requete_chemin_inconnu(benchmark::State& etat) {
    const auto source = table_ressources();
    for (auto _ : etat) {
        auto r = source->trouver("/reglages/poste");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(requete_chemin_inconnu);

}  // namespace

BENCHMARK_MAIN();
