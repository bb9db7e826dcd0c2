// Speed of the HTTP engine against loopback servers: requests per second (plain and TLS, connection kept;
// TLS with a new connection each time, whose set-up takes the trusted authorities), and how long a cancelled
// long poll takes to hand control back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "execution/http/moteur_http.h"
#include "execution/runtime.h"
#include "fakes/serveur_factice.h"

namespace {

using namespace std::chrono_literals;
using tarvenn::execution::AnnulationTache;
using tarvenn::execution::Runtime;
using tarvenn::execution::http::MoteurHttp;
using tarvenn::execution::http::RequeteHttp;
using tarvenn::execution::http::ResultatHttp;

// Long polls held by the server: each waits for its own release, so a cancelled one does not keep a server
// thread.
class Guichet {
  public:
    void tenir() {
        std::unique_lock verrou(mutex_);
        const int ticket = ++arrivees_;
        changement_.notify_all();
        changement_.wait_for(verrou, 30s, [&] { return liberees_ >= ticket || fin_; });
    }
    void attendre_arrivees(int n) {
        std::unique_lock verrou(mutex_);
        changement_.wait(verrou, [&] { return arrivees_ >= n; });
    }
    void liberer_une() {
        std::lock_guard verrou(mutex_);
        ++liberees_;
        changement_.notify_all();
    }
    void tout_liberer() {
        std::lock_guard verrou(mutex_);
        fin_ = true;
        changement_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changement_;
    int arrivees_ = 0;
    int liberees_ = 0;
    bool fin_ = false;
};

void installer(httplib::Server& s, Guichet& guichet) {
    s.Get("/ping",
          [](const httplib::Request&, httplib::Response& rep) { rep.set_content("pong", "text/plain"); });
    s.Get("/attente", [&guichet](const httplib::Request&, httplib::Response& rep) {
        guichet.tenir();
        rep.set_content("fin", "text/plain");
    });
}

// 0: plain HTTP, 1: TLS, 2: TLS, a new connection for each request.
void BM_RequetesParSeconde(benchmark::State& etat) {
    const bool tls = etat.range(0) >= 1;
    const bool nouvelle_connexion = etat.range(0) == 2;
    Guichet guichet;
    std::unique_ptr<tarvenn::fakes::ServeurFactice> serveur;
    std::optional<std::string> autorite;
    if (tls) {
        auto s = std::make_unique<tarvenn::fakes::ServeurHttpsFactice>();
        autorite = s->fichier_ca();
        serveur = std::move(s);
    } else {
        serveur = std::make_unique<tarvenn::fakes::ServeurHttpFactice>();
    }
    installer(serveur->routes(), guichet);
    serveur->demarrer();
    {
        MoteurHttp moteur;
        RequeteHttp requete;
        requete.url = serveur->url("/ping");
        requete.fichier_ca_supplementaire = autorite;
        if (nouvelle_connexion) requete.en_tetes.emplace_back("Connection", "close");
        for (auto _ : etat) {
            auto resultat = moteur.executer_bloquant(requete);
            if (!resultat || resultat->statut != 200) {
                etat.SkipWithError("requête échouée");
                break;
            }
            benchmark::DoNotOptimize(resultat);
        }
    }
    etat.SetItemsProcessed(etat.iterations());
    etat.SetLabel(nouvelle_connexion ? "https, nouvelle connexion" : tls ? "https" : "http");
}
BENCHMARK(BM_RequetesParSeconde)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

void BM_AnnulationAttenteLongue(benchmark::State& etat) {
    Guichet guichet;
    tarvenn::fakes::ServeurHttpFactice serveur;
    installer(serveur.routes(), guichet);
    serveur.demarrer();
    {
        Runtime runtime;
        MoteurHttp moteur;
        RequeteHttp requete;
        requete.url = serveur.url("/attente");
        requete.limite_totale = 60s;
        int n = 0;
        for (auto _ : etat) {
            auto promesse = std::make_shared<std::promise<void>>();
            auto fini = promesse->get_future();
            AnnulationTache annulation = runtime.lancer(
                moteur.executer(requete),
                [promesse](std::expected<ResultatHttp, std::string>) { promesse->set_value(); });
            guichet.attendre_arrivees(++n);

            const auto debut = std::chrono::steady_clock::now();
            annulation.annuler();
            fini.wait();
            const auto fin = std::chrono::steady_clock::now();
            etat.SetIterationTime(std::chrono::duration<double>(fin - debut).count());
            guichet.liberer_une();
        }
    }
    guichet.tout_liberer();
}
BENCHMARK(BM_AnnulationAttenteLongue)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
