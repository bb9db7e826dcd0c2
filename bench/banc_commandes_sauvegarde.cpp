// How long a synchronous command holds its caller (the window's thread) while the history is being saved:
// a core with 2,000 history lines in a sealed file, a thread that adds a line and saves it again and again,
// and the snapshot command `etat` answered through the dispatcher. Reports the p50, p99 and worst wait in
// microseconds (goal: p99 under 1 ms); argument 0 times the command with no save for comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "coeur/coeur.h"
#include "coeur/commandes_coeur.h"
#include "coeur/evenements_appel.h"
#include "coeur_historique_banc.h"
#include "commandes/repartiteur.h"
#include "execution/runtime.h"
#include "mesures_banc.h"

namespace {

using namespace tarvenn;
using namespace tarvenn::coeur;

void BM_CommandeSynchronePendantSauvegarde(benchmark::State& state) {
    const auto dossier =
        std::filesystem::temp_directory_path() / ("banc-sauvegarde-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dossier);
    {
        execution::Runtime runtime{2, 2};
        auto c = banc::coeur_historique(dossier, runtime, 2000);
        commandes::Repartiteur repartiteur{std::make_shared<cadre::EtatsApplication>(), runtime};
        enregistrer_commandes_coeur(repartiteur, c);

        // One save of the whole history always under way (argument 1), or none (0: the command alone).
        std::atomic<bool> fin{state.range(0) == 0};
        std::thread sauvegardes([&] {
            for (int i = 0; !fin; ++i) {
                executer_effets(*c, {effets::Historique{banc::ligne_banc(i)}});
                c->ecrivain.vider();
            }
        });

        std::vector<double> attentes;
        for (auto _ : state) {
            const auto debut = std::chrono::steady_clock::now();
            bool repondu = false;
            repartiteur.traiter(cadre::RequeteCommande{"main", "etat", commun::Json::object()},
                                [&](cadre::ReponseCommande r) { repondu = r.has_value(); });
            const auto duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut);
            state.SetIterationTime(duree.count());
            attentes.push_back(duree.count() * 1e6);
            benchmark::DoNotOptimize(repondu);
        }
        fin = true;
        sauvegardes.join();
        c->ecrivain.terminer();
        runtime.arreter();

        if (!attentes.empty()) {
            state.counters["p50_us"] = banc::rang(attentes, 0.50);
            state.counters["p99_us"] = banc::rang(attentes, 0.99);
            state.counters["max_us"] = *std::max_element(attentes.begin(), attentes.end());
        }
    }
    std::error_code ignore;
    std::filesystem::remove_all(dossier, ignore);
}
BENCHMARK(BM_CommandeSynchronePendantSauvegarde)->Arg(0)->Arg(1)->UseManualTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
