// Speed of the HTTP engine against loopback servers: requests per second (plain and TLS on one kept
// connection; TLS with a new connection each time, whose set-up takes the trusted authorities, with the
// request's own authority added to the system's or the system's alone), how long the first TLS request of a
// fresh process takes, and how long a cancelled long poll takes to hand control back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "commun/fichier_entier.h"
#include "execution/http/confiance_systeme.h"
#include "execution/http/moteur_http.h"
#include "execution/runtime.h"
#include "fakes/processus_essai.h"
#include "fakes/serveur_brut.h"
#include "fakes/serveur_factice.h"
#include "mesures_banc.h"
#include "fakes/variable_temporaire.h"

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

// A system bundle that also holds `autorite`: the distribution's authorities, then the test server's.
std::string paquet_systeme_avec(const tarvenn::fakes::DossierTemporaire& dossier,
                                const std::string& autorite) {
    using tarvenn::commun::charger_texte_entier;
    auto systeme = charger_texte_entier(tarvenn::execution::http::paquet_autorites_distribution).value_or("");
    if (!systeme.empty() && systeme.back() != '\n') systeme += '\n';
    return dossier.ecrire("paquet.pem", systeme + charger_texte_entier(autorite).value_or(""));
}

// The processor time of the whole process (engine and server threads) in microseconds: what a request costs,
// however a loaded machine spreads it in time.
double cpu_processus_us() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// 0: plain HTTP and 1: TLS, on one connection the server keeps; 2: TLS, a new connection for each request,
// the request's own authority added to the system's; 3: the same trusting the system's alone (a system bundle
// that holds the server's authority). The server counts the connections it accepted: a kept connection is
// one. `cpu_us`: the processor time of a request, the server's part included.
void BM_RequetesParSeconde(benchmark::State& etat) {
    using tarvenn::fakes::ServeurBrut;
    const int cas = static_cast<int>(etat.range(0));
    const bool tls = cas >= 1;
    const bool nouvelle_connexion = cas >= 2;
    ServeurBrut serveur(tls ? ServeurBrut::Genre::https : ServeurBrut::Genre::http,
                        [](const ServeurBrut::Recue&) {
                            return ServeurBrut::Reponse{200, "pong", "text/plain"};
                        });
    tarvenn::fakes::DossierTemporaire dossier;
    std::optional<tarvenn::fakes::VariableTemporaire> systeme;
    double cpu_par_requete = 0;
    if (cas == 3) systeme.emplace("SSL_CERT_FILE", paquet_systeme_avec(dossier, serveur.fichier_ca()));
    {
        MoteurHttp moteur;
        RequeteHttp requete;
        requete.url = serveur.url("/ping");
        if (tls && cas != 3) requete.fichier_ca_supplementaire = serveur.fichier_ca();
        requete.connexion_privee = nouvelle_connexion;
        const double cpu_avant = cpu_processus_us();
        for (auto _ : etat) {
            auto resultat = moteur.executer_bloquant(requete);
            if (!resultat || resultat->statut != 200) {
                etat.SkipWithError("requête échouée");
                break;
            }
            benchmark::DoNotOptimize(resultat);
        }
        cpu_par_requete =
            (cpu_processus_us() - cpu_avant) / static_cast<double>(std::max<int64_t>(etat.iterations(), 1));
    }
    const auto recues = serveur.recues();
    const int connexions = recues.empty() ? 0 : recues.back().connexion + 1;
    if (nouvelle_connexion ? connexions < etat.iterations() : connexions > 1)
        etat.SkipWithError(nouvelle_connexion ? "connexion gardée" : "connexion non gardée");
    etat.counters["connexions"] = connexions;
    etat.counters["cpu_us"] = cpu_par_requete;
    etat.SetItemsProcessed(etat.iterations());
    const char* noms[] = {"http", "https", "https, nouvelle connexion",
                          "https, nouvelle connexion, autorités du système seules"};
    etat.SetLabel(noms[cas]);
}
BENCHMARK(BM_RequetesParSeconde)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseRealTime();

// The first TLS request of a fresh process (this program started again with `--premiere-requete`), trusting
// the system's authorities alone: sent as soon as the engine is made, or after the given pause (a program's
// start before its first exchange). The time is the request's alone.
constexpr const char* option_premiere_requete = "--premiere-requete";

int premiere_requete(const char* url, int pause_ms) {
    MoteurHttp moteur;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    RequeteHttp requete;
    requete.url = url;
    const auto debut = std::chrono::steady_clock::now();
    const auto resultat = moteur.executer_bloquant(requete);
    const auto fin = std::chrono::steady_clock::now();
    if (!resultat || resultat->statut != 200) return 1;
    std::cout << std::chrono::duration<double, std::micro>(fin - debut).count() << "\n";
    return 0;
}

void BM_PremiereRequeteTls(benchmark::State& etat) {
    using tarvenn::fakes::ServeurBrut;
    ServeurBrut serveur(ServeurBrut::Genre::https, [](const ServeurBrut::Recue&) {
        return ServeurBrut::Reponse{200, "pong", "text/plain"};
    });
    tarvenn::fakes::DossierTemporaire dossier;
    const std::string paquet = paquet_systeme_avec(dossier, serveur.fichier_ca());
    std::vector<double> durees;
    for (auto _ : etat) {
        const auto sortie = tarvenn::essai::sortie_de(
            {"/proc/self/exe", option_premiere_requete, serveur.url("/ping"), std::to_string(etat.range(0))},
            {"SSL_CERT_FILE=" + paquet});
        if (!sortie) {
            etat.SkipWithError("requête échouée");
            break;
        }
        durees.push_back(std::stod(*sortie));
        etat.SetIterationTime(durees.back() / 1e6);
    }
    if (!durees.empty()) etat.counters["mediane_ms"] = tarvenn::banc::rang(durees, 0.5) / 1e3;
    etat.SetLabel(etat.range(0) == 0 ? "aussitôt le moteur créé" : "après la pause");
}
BENCHMARK(BM_PremiereRequeteTls)
    ->Arg(0)
    ->Arg(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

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

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], option_premiere_requete) == 0)
        return premiere_requete(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
