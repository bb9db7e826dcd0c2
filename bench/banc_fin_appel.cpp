// What a call's end costs the core lock once the history is full: the history line of an ended call added
// under the lock (effect `Historique`) on a core holding 2,000 lines and saving them to a sealed file, as the
// program does. Reports, in microseconds, the p50 and p99 of the longest time a second thread, taking the
// core lock over and over as the window's thread does, waits for it during the effect (goal: at most
// 200 µs), the effect's own time and CPU time, and the p50 of the deferred write that follows (formulation,
// sealing and atomic write, off the lock), with the bytes it allocates per write. Run it beside a load
// (`taskset -c 0,1` and a few busy loops on those cores) to see what a woken writer does to the lock.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "allocations_banc.h"
#include "coeur_historique_banc.h"
#include "mesures_banc.h"

namespace {

using namespace tarvenn;
using namespace tarvenn::coeur;

void BM_FinAppelHistoriquePlein(benchmark::State& state) {
    const auto dossier =
        std::filesystem::temp_directory_path() / ("banc-fin-appel-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dossier);
    {
        execution::Runtime runtime{2, 2};
        auto c =
            banc::coeur_historique(dossier, runtime, static_cast<int>(historique_max), "Cabinet du Port");

        // The second thread: while an effect runs, takes the core lock again and again and keeps its longest
        // wait, in nanoseconds.
        std::atomic<bool> pendant{false}, arret{false};
        std::atomic<std::int64_t> attente_max{0};
        std::thread observateur([&] {
            while (!arret.load(std::memory_order_relaxed)) {
                if (!pendant.load(std::memory_order_acquire)) {
                    std::this_thread::yield();
                    continue;
                }
                const auto avant = std::chrono::steady_clock::now();
                { auto garde = c->etat.verrouiller(); }
                const auto attente = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now() - avant)
                                         .count();
                if (attente > attente_max.load(std::memory_order_relaxed))
                    attente_max.store(attente, std::memory_order_relaxed);
            }
        });

        std::vector<double> verrou, effet, effet_cpu, ecriture, alloue;
        int i = 0;
        for (auto _ : state) {
            Effets effets{effets::Historique{banc::ligne_banc(++i, "Cabinet du Port")}};
            attente_max.store(0);
            pendant.store(true, std::memory_order_release);
            const auto cpu = banc::cpu_du_fil_us();
            const auto debut = std::chrono::steady_clock::now();
            executer_effets(*c, std::move(effets));
            const auto milieu = std::chrono::steady_clock::now();
            effet_cpu.push_back(banc::cpu_du_fil_us() - cpu);
            pendant.store(false, std::memory_order_release);
            verrou.push_back(static_cast<double>(attente_max.load()) / 1e3);
            const auto avant = banc::octets_alloues.load();
            c->ecrivain.vider();
            const auto fin = std::chrono::steady_clock::now();
            effet.push_back(std::chrono::duration<double>(milieu - debut).count() * 1e6);
            ecriture.push_back(std::chrono::duration<double>(fin - milieu).count() * 1e6);
            alloue.push_back(static_cast<double>(banc::octets_alloues.load() - avant));
            state.SetIterationTime(std::chrono::duration<double>(milieu - debut).count());
        }
        arret = true;
        observateur.join();
        c->ecrivain.terminer();
        runtime.arreter();
        state.counters["verrou_p50_us"] = banc::rang(verrou, 0.5);
        state.counters["verrou_p99_us"] = banc::rang(verrou, 0.99);
        state.counters["effet_p50_us"] = banc::rang(effet, 0.5);
        state.counters["effet_p99_us"] = banc::rang(effet, 0.99);
        state.counters["effet_cpu_p50_us"] = banc::rang(effet_cpu, 0.5);
        state.counters["effet_cpu_p99_us"] = banc::rang(effet_cpu, 0.99);
        state.counters["ecriture_p50_us"] = banc::rang(ecriture, 0.5);
        state.counters["octets_alloues_ecriture"] = banc::rang(alloue, 0.5);
    }
    std::error_code ignore;
    std::filesystem::remove_all(dossier, ignore);
}
BENCHMARK(BM_FinAppelHistoriquePlein)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
