// Speed of the core's main road: one engine event handled under the lock, its effects run, and the whole
// snapshot built and written as the `etat` text, on a state of 4 calls, 500 history lines and 200 transfer
// destinations. Reports the bytes written per snapshot, the p50 and p99 of one event's time in microseconds
// (goal: p99 at most 100 µs), the same in the thread's CPU time (what a loaded machine's preemptions leave
// out) and the allocations it makes.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "allocations_banc.h"
#include "coeur/coeur.h"
#include "coeur/evenements_appel.h"
#include "coeur_historique_banc.h"
#include "commun/memoire.h"
#include "execution/horloge_manuelle.h"
#include "mesures_banc.h"
#include "preparation/liste_modules.h"

namespace {

using namespace tarvenn;
using namespace tarvenn::coeur;

constexpr int64_t t0 = 1'741'079'702'337;

CoeurPartage coeur_garni(const std::shared_ptr<banc::HoteMuet>& hote) {
    ParametresCoeur p;
    p.hote = hote;
    p.horloge = std::make_shared<execution::HorlogeManuelle>(1000, t0);
    auto& e = p.etat;
    for (int i = 0; i < 4; ++i) {
        auto& a =
            creer_appel(e.appels, Sens::entrant, "sip:06112233" + std::to_string(10 + i) + "@pbx.example",
                        std::nullopt, std::string("Correspondant ") + std::to_string(i), t0);
        a.id_moteur = "e" + std::to_string(i);
        a.vue.decroche_le = maintenant_rfc3339(t0);
        a.vue.phase = PhaseAppel::en_cours;
    }
    for (int i = 0; i < 500; ++i) {
        LigneHistorique l;
        l.id = nouvel_identifiant();
        l.numero = "06" + std::to_string(10'000'000 + i);
        l.debut = maintenant_rfc3339(t0 - i * 60'000LL);
        l.manque = i % 7 == 0;
        e.historique.push_back(std::move(l));
    }
    for (int i = 0; i < 200; ++i) {
        Destinataire d;
        d.nom = "Conseiller " + std::to_string(i);
        d.numero = std::to_string(100 + i);
        d.agence = "Agence du Port";
        e.reglages.annuaire_transfert.push_back(std::move(d));
    }
    auto c = Coeur::creer(std::move(p));
    preparation::attacher_modules(*c);
    return c;
}

void BM_EvenementJusquAuSnapshot(benchmark::State& state) {
    auto hote = std::make_shared<banc::HoteMuet>();
    auto c = coeur_garni(hote);
    double perte = 0;
    std::vector<double> durees, cpu, allouees;
    for (auto _ : state) {
        perte = perte > 9 ? 0 : perte + 0.5;
        const auto avant = banc::allocations.load(std::memory_order_relaxed);
        const auto cpu_debut = banc::cpu_du_fil_us();
        const auto debut = std::chrono::steady_clock::now();
        recevoir_evenement_appel(*c, moteur::MesuresRtcp{"e2", perte, 12.0, 80.0});
        const auto fin = std::chrono::steady_clock::now();
        cpu.push_back(banc::cpu_du_fil_us() - cpu_debut);
        allouees.push_back(static_cast<double>(banc::allocations.load(std::memory_order_relaxed) - avant));
        durees.push_back(std::chrono::duration<double>(fin - debut).count() * 1e6);
        benchmark::DoNotOptimize(hote->octets);
    }
    state.counters["octets_par_snapshot"] = static_cast<double>(hote->octets);
    state.counters["p50_us"] = banc::rang(durees, 0.5);
    state.counters["p99_us"] = banc::rang(durees, 0.99);
    state.counters["cpu_p50_us"] = banc::rang(cpu, 0.5);
    state.counters["cpu_p99_us"] = banc::rang(cpu, 0.99);
    state.counters["allocations"] = banc::rang(allouees, 0.5);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hote->octets));
}
BENCHMARK(BM_EvenementJusquAuSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

// The allocator set as the program sets it at its entry, before any thread.
int main(int argc, char** argv) {
    tarvenn::commun::regler_allocateur();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
