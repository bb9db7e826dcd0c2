// Reading the call history back at start: the sealed file opened and its lines read into records, as the core
// is built (charger_liste_scellee with lire_lignes_historique), for a file of 2,000 lines (the cap) and for
// files of 10,000 and 50,000 lines left by a version without the cap. Start should cost what is kept: the
// 50,000-line file within 1.2× of the 2,000-line one, its peak memory near the 2,000-line one's. Reports the
// file's size, the p50 of one reading in milliseconds, wall clock and the thread's CPU time
// (`rapport_au_plafond`, `rapport_cpu`: each over the 2,000-line file's), and the heap's peak growth during
// one reading (`pic_tas_Mio`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "allocations_banc.h"
#include "coeur_historique_banc.h"
#include "coffre/fichier_scelle.h"
#include "mesures_banc.h"
#include "reglages/ecriture_listes.h"
#include "reglages/lecture_listes.h"

namespace tarvenn::banc {
namespace {

// The p50s of one reading, wall clock and the thread's CPU time (what a loaded machine's preemptions leave
// out), in milliseconds.
struct Medianes {
    double murale = 0, cpu = 0;
};

// The p50s of each size read so far, for the ratio to the cap's.
std::map<int, Medianes>& medianes() {
    static std::map<int, Medianes> m;
    return m;
}

void BM_HistoriqueRelu(benchmark::State& state) {
    const int lignes = static_cast<int>(state.range(0));
    char modele[] = "/tmp/banc-historique-XXXXXX";
    if (!::mkdtemp(modele)) {
        state.SkipWithError("dossier temporaire impossible");
        return;
    }
    const std::filesystem::path dossier = modele;
    CleScellement cle{};
    cle.fill(7);
    const FichierScelle fichier{dossier / "historique.kzv", cle};
    {
        std::vector<LigneHistorique> toutes;
        toutes.reserve(static_cast<std::size_t>(lignes));
        for (int i = 0; i < lignes; ++i)
            toutes.push_back(ligne_banc(i));
        if (!fichier.ecrire(json_historique(toutes))) {
            state.SkipWithError("écriture de l'historique impossible");
            return;
        }
    }
    // A first reading, untimed, warms the allocator and the page cache; the heap's growth during it is the
    // reading's peak.
    repartir_pic();
    const auto avant = octets_vivants.load();
    {
        auto lu = charger_liste_scellee(fichier.chemin, cle, &lire_lignes_historique);
        benchmark::DoNotOptimize(lu);
    }
    const double pic_mio = static_cast<double>(pic_octets_vivants.load() - avant) / (1024.0 * 1024.0);
    std::vector<double> durees, cpu;
    std::size_t gardees = 0;
    for (auto _ : state) {
        const auto debut = std::chrono::steady_clock::now();
        const double debut_cpu = cpu_du_fil_us();
        auto lu = charger_liste_scellee(fichier.chemin, cle, &lire_lignes_historique);
        cpu.push_back((cpu_du_fil_us() - debut_cpu) / 1000.0);
        durees.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count());
        gardees = lu.size();
        benchmark::DoNotOptimize(lu);
    }
    const Medianes m{rang(durees, 0.5), rang(cpu, 0.5)};
    medianes()[lignes] = m;
    state.counters["lignes_gardees"] = static_cast<double>(gardees);
    state.counters["octets"] = static_cast<double>(std::filesystem::file_size(fichier.chemin));
    state.counters["p50_ms"] = m.murale;
    state.counters["p50_cpu_ms"] = m.cpu;
    state.counters["pic_tas_Mio"] = pic_mio;
    if (const auto plafond = medianes().find(static_cast<int>(historique_max));
        plafond != medianes().end() && plafond->second.murale > 0 && plafond->second.cpu > 0) {
        state.counters["rapport_au_plafond"] = m.murale / plafond->second.murale;
        state.counters["rapport_cpu"] = m.cpu / plafond->second.cpu;
    }
    std::error_code ec;
    std::filesystem::remove_all(dossier, ec);
}
BENCHMARK(BM_HistoriqueRelu)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvenn::banc

BENCHMARK_MAIN();
