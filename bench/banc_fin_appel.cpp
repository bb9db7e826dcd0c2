// What a call's end costs the core lock once the history is full: the history line of an ended call added
// under the lock (effect `Historique`) on a core holding 2,000 lines and saving them to a sealed file, as the
// program does. Reports, in microseconds, the p50 and p99 of the effect's time (`effet`, wall and CPU) and of
// the time from its start to the moment it wakes the history's writer (`reveil`), and the p50 of the deferred
// write that follows (formulation, sealing and atomic write, off the lock), with the bytes it allocates per
// write. The lock is held until the wake at most when the writer is woken after the lock's release, for the
// whole effect when it is woken under the lock (goal: at most 200 µs, also beside a load: `taskset -c 6,7`
// and a few busy loops on those cores). The same call ends are first timed from a start with no saved
// history, and the ratios of the effect's p50 and p99 to those are reported (`rapport_effet_*`).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>
#include <asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "allocations_banc.h"
#include "coeur_historique_banc.h"
#include "mesures_banc.h"

namespace {

using namespace tarvenn;
using namespace tarvenn::coeur;

// The samples of call ends on one core, in microseconds.
struct Mesures {
    std::vector<double> effet, effet_cpu, reveil, ecriture, alloue;
};

// Call ends on a core started with `lignes` saved lines, in `dossier`: `encore()` says whether to end one
// more call, and `temps(s)` is given each effect's wall time.
template <class Encore, class Temps>
Mesures mesurer(const std::filesystem::path& dossier, int lignes, Encore encore, Temps temps) {
    std::filesystem::create_directories(dossier);
    Mesures m;
    {
        execution::Runtime runtime{2, 2};
        auto c = banc::coeur_historique(dossier, runtime, lignes, "Cabinet du Port");

        // The writer's wakes go through here to be timed.
        std::atomic<std::int64_t> reveil_ns{0};
        c->ecrivain = coffre::EcrivainDiffere([&](std::function<void()> travail) {
            reveil_ns.store(std::chrono::steady_clock::now().time_since_epoch().count());
            asio::post(runtime.pool_bloquant(), std::move(travail));
        });

        int i = 0;
        while (encore()) {
            Effets effets{effets::Historique{banc::ligne_banc(++i, "Cabinet du Port")}};
            const auto cpu = banc::cpu_du_fil_us();
            const auto debut = std::chrono::steady_clock::now();
            executer_effets(*c, std::move(effets));
            const auto milieu = std::chrono::steady_clock::now();
            m.effet_cpu.push_back(banc::cpu_du_fil_us() - cpu);
            const auto avant = banc::octets_alloues.load();
            c->ecrivain.vider();
            const auto fin = std::chrono::steady_clock::now();
            m.effet.push_back(std::chrono::duration<double>(milieu - debut).count() * 1e6);
            m.reveil.push_back(static_cast<double>(reveil_ns.load() - debut.time_since_epoch().count()) /
                               1e3);
            m.ecriture.push_back(std::chrono::duration<double>(fin - milieu).count() * 1e6);
            m.alloue.push_back(static_cast<double>(banc::octets_alloues.load() - avant));
            temps(std::chrono::duration<double>(milieu - debut).count());
        }
        c->ecrivain.terminer();
        runtime.arreter();
    }
    std::error_code ignore;
    std::filesystem::remove_all(dossier, ignore);
    return m;
}

void BM_FinAppelHistoriquePlein(benchmark::State& state) {
    const auto dossier =
        std::filesystem::temp_directory_path() / ("banc-fin-appel-" + std::to_string(::getpid()));
    // The same call ends from a start with no saved history: what the effect costs whatever the history.
    int restants = static_cast<int>(state.max_iterations);
    const auto vide = mesurer(
        dossier / "vide", 0, [&] { return restants-- > 0; }, [](double) {});
    // As a range-for over `state` does: `end()` starts the timing, once.
    auto iteration = state.begin();
    const auto fin = state.end();
    const auto plein = mesurer(
        dossier / "plein", static_cast<int>(historique_max), [&] { return iteration != fin; },
        [&](double secondes) {
            state.SetIterationTime(secondes);
            ++iteration;
        });
    std::error_code ignore;
    std::filesystem::remove_all(dossier, ignore);

    state.counters["effet_p50_us"] = banc::rang(plein.effet, 0.5);
    state.counters["effet_p99_us"] = banc::rang(plein.effet, 0.99);
    state.counters["effet_cpu_p50_us"] = banc::rang(plein.effet_cpu, 0.5);
    state.counters["effet_cpu_p99_us"] = banc::rang(plein.effet_cpu, 0.99);
    state.counters["reveil_p50_us"] = banc::rang(plein.reveil, 0.5);
    state.counters["reveil_p99_us"] = banc::rang(plein.reveil, 0.99);
    state.counters["ecriture_p50_us"] = banc::rang(plein.ecriture, 0.5);
    state.counters["octets_alloues_ecriture"] = banc::rang(plein.alloue, 0.5);
    // The effect's time beside that of a start with no saved history: near 1 when a full history costs the
    // lock nothing more.
    state.counters["sans_historique_effet_p99_us"] = banc::rang(vide.effet, 0.99);
    state.counters["rapport_effet_p50"] = banc::rang(plein.effet, 0.5) / banc::rang(vide.effet, 0.5);
    state.counters["rapport_effet_p99"] = banc::rang(plein.effet, 0.99) / banc::rang(vide.effet, 0.99);
}
BENCHMARK(BM_FinAppelHistoriquePlein)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
