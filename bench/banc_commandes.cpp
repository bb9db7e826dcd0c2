// Cost of the command door: decoding, dispatch and reply of a small sync command, and a rejected request.
#include "commandes/repartiteur.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tarvenn;

// `runtime` is declared first because `repartiteur` is built with it, and members are initialized
// in declaration order.
struct Banc {
    execution::Runtime runtime{1, 1};
    commandes::Repartiteur repartiteur{std::make_shared<cadre::EtatsApplication>(), runtime};
    Banc() {
        repartiteur.gerer_etat('c', [] { return true; });
        repartiteur.enregistrer(
            "appeler",
            commandes::CorpsSync([](const commandes::ContexteCommande&, const commandes::Arguments& a) {
                return cadre::ReponseCommande(commun::Json(a.requis<std::string>("numero")));
            }));
    }
    // The body runs before the members are destroyed, so the runtime is stopped while
    // `repartiteur` still exists.
    ~Banc() { runtime.arreter(); }
};

void commande_sync(benchmark::State& etat) {
    // Built outside the timed loop, so creating the runtime and registering the command are not
    // measured.
    Banc banc;
    const commun::Json corps = commun::Json::parse(R"({"numero":"+33612345678","ligne":null})");
    for (auto _ : etat) {
        banc.repartiteur.traiter({"main", "appeler", corps},
                                 [](cadre::ReponseCommande r) { benchmark::DoNotOptimize(r); });
    }
}
BENCHMARK(commande_sync);

void commande_refusee(benchmark::State& etat) {
    Banc banc;
    // This body has no `numero`, the string the handler requires, where the other benchmark's body
    // supplies it and gets it back as the reply.
    const commun::Json corps = commun::Json::parse(R"({"ligne":5})");
    for (auto _ : etat) {
        banc.repartiteur.traiter({"main", "appeler", corps},
                                 [](cadre::ReponseCommande r) { benchmark::DoNotOptimize(r); });
    }
}
BENCHMARK(commande_refusee);

}  // namespace

BENCHMARK_MAIN();
