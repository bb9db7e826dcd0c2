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
#include "commandes/repartiteur.h"
#include "execution/horloge_manuelle.h"
#include "execution/runtime.h"

namespace {

using namespace tarvenn;
using namespace tarvenn::coeur;

class HoteMuet final : public HoteBureau {
  public:
    void diffuser_etat(const Instantane&) override {}
    void diffuser_message(std::string_view) override {}
    void afficher_notification(std::string_view, std::string_view) override {}
    void ouvrir_navigateur(std::string_view) override {}
    void montrer_application() override {}
    void afficher_appel_entrant(std::string_view, std::string_view) override {}
    void retirer_notifications() override {}
};

constexpr int64_t t0 = 1'741'079'702'337;

LigneHistorique ligne_banc(int i) {
    LigneHistorique l;
    l.id = nouvel_identifiant();
    l.sens = Sens::entrant;
    l.numero = "06" + std::to_string(10'000'000 + i);
    l.nom = "Correspondant " + std::to_string(i);
    l.debut = maintenant_rfc3339(t0 - i * 60'000LL);
    l.duree_secondes = 75;
    l.issue = IssueAppel::abouti;
    l.manque = i % 7 == 0;
    return l;
}

void BM_CommandeSynchronePendantSauvegarde(benchmark::State& state) {
    const auto dossier =
        std::filesystem::temp_directory_path() / ("banc-sauvegarde-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dossier);
    {
        execution::Runtime runtime{2, 2};
        ParametresCoeur p;
        p.hote = std::make_shared<HoteMuet>();
        p.horloge = std::make_shared<execution::HorlogeManuelle>(1000, t0);
        p.runtime = &runtime;
        CleScellement cle{};
        cle.fill(7);
        p.fichier_historique = FichierScelle{dossier / "historique.kzv", cle};
        for (int i = 0; i < 2000; ++i)
            p.etat.historique.push_back(ligne_banc(i));
        auto c = Coeur::creer(std::move(p));
        commandes::Repartiteur repartiteur{std::make_shared<cadre::EtatsApplication>(), runtime};
        enregistrer_commandes_coeur(repartiteur, c);

        // One save of the whole history always under way (argument 1), or none (0: the command alone).
        std::atomic<bool> fin{state.range(0) == 0};
        std::thread sauvegardes([&] {
            for (int i = 0; !fin; ++i) {
                executer_effets(*c, {effets::Historique{ligne_banc(i)}});
                c->ecrivain.vider();
            }
        });

        std::vector<double> attentes;
        for (auto _ : state) {
            const auto debut = std::chrono::steady_clock::now();
            bool repondu = false;
            repartiteur.traiter(cadre::RequeteCommande{"main", "etat", cadre::Json::object()},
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

        std::sort(attentes.begin(), attentes.end());
        auto rang = [&](double q) {
            return attentes[std::min(attentes.size() - 1, static_cast<std::size_t>(q * attentes.size()))];
        };
        if (!attentes.empty()) {
            state.counters["p50_us"] = rang(0.50);
            state.counters["p99_us"] = rang(0.99);
            state.counters["max_us"] = attentes.back();
        }
    }
    std::error_code ignore;
    std::filesystem::remove_all(dossier, ignore);
}
BENCHMARK(BM_CommandeSynchronePendantSauvegarde)->Arg(0)->Arg(1)->UseManualTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
