// Reading the call history back at start: the sealed file opened and its lines read into records, as the core
// is built (charger_liste_scellee with lire_lignes_historique), for a file of 2,000 lines (the cap) and for
// files of 10,000 and 50,000 lines left by a version without the cap. Start should cost what is kept: the
// 50,000-line file within 1.2× of the 2,000-line one. Reports the file's size and the p50 of one reading in
// milliseconds; `rapport_au_plafond` is that p50 over the 2,000-line file's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "coeur_historique_banc.h"
#include "coffre/fichier_scelle.h"
#include "mesures_banc.h"
#include "reglages/ecriture_listes.h"
#include "reglages/lecture_listes.h"

namespace tarvenn::banc {
namespace {

// The p50 of each size read so far, for the ratio to the cap's.
std::map<int, double>& medianes() {
    static std::map<int, double> m;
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
    std::vector<double> durees;
    std::size_t gardees = 0;
    for (auto _ : state) {
        const auto debut = std::chrono::steady_clock::now();
        auto lu = charger_liste_scellee(fichier.chemin, cle, &lire_lignes_historique);
        durees.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count());
        gardees = lu.size();
        benchmark::DoNotOptimize(lu);
    }
    const double p50 = rang(durees, 0.5);
    medianes()[lignes] = p50;
    state.counters["lignes_gardees"] = static_cast<double>(gardees);
    state.counters["octets"] = static_cast<double>(std::filesystem::file_size(fichier.chemin));
    state.counters["p50_ms"] = p50;
    if (const auto plafond = medianes().find(static_cast<int>(historique_max));
        plafond != medianes().end() && plafond->second > 0)
        state.counters["rapport_au_plafond"] = p50 / plafond->second;
    std::error_code ec;
    std::filesystem::remove_all(dossier, ec);
}
BENCHMARK(BM_HistoriqueRelu)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvenn::banc

BENCHMARK_MAIN();
