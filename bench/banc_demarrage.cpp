// Start-up of banc: from the moment the process is started to its answer to the first command `etat`, on a
// data folder made by a first run (the usual start of an existing installation). Each iteration is one whole
// process, with the dynamic loader and the setup. Reports p50, p99 and the worst start in milliseconds (goal:
// 60 ms at most). `banc_demarrage [PROGRAMME]` times another build of banc (an older one, for comparison).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mesures_banc.h"

namespace {

const char* programme_banc = TARVENN_BANC;

// Starts banc on `dossier`, sends `etat` at once and waits for its answer line. The time in seconds, or a
// negative value when banc ended or stayed silent for 10 s.
double demarrer_banc_une_fois(const std::filesystem::path& dossier) {
    int entree[2], sortie[2];
    if (::pipe2(entree, O_CLOEXEC) != 0) return -1;
    if (::pipe2(sortie, O_CLOEXEC) != 0) {
        ::close(entree[0]);
        ::close(entree[1]);
        return -1;
    }
    const auto debut = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(entree[0], STDIN_FILENO);
        ::dup2(sortie[1], STDOUT_FILENO);
        const int nul = ::open("/dev/null", O_WRONLY);
        if (nul >= 0) ::dup2(nul, STDERR_FILENO);
        ::execl(programme_banc, programme_banc, "--donnees", dossier.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(entree[0]);
    ::close(sortie[1]);
    if (pid < 0) {
        ::close(entree[1]);
        ::close(sortie[0]);
        return -1;
    }
    const std::string requete = "{\"commande\":\"etat\"}\n";
    [[maybe_unused]] auto n = ::write(entree[1], requete.data(), requete.size());

    double duree = -1;
    std::string lu;
    char tampon[65536];
    for (;;) {
        pollfd p{sortie[0], POLLIN, 0};
        if (::poll(&p, 1, 10'000) <= 0) break;
        const ssize_t k = ::read(sortie[0], tampon, sizeof tampon);
        if (k <= 0) break;
        lu.append(tampon, static_cast<std::size_t>(k));
        if (lu.find("{\"commande\":\"etat\"") != std::string::npos && lu.find('\n') != std::string::npos) {
            duree = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
            break;
        }
    }
    ::close(entree[1]);  // end of input: banc ends once its answers are written
    while (::read(sortie[0], tampon, sizeof tampon) > 0) {
    }
    ::close(sortie[0]);
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    return duree;
}

void BM_DemarrageBancPremierEtat(benchmark::State& state) {
    char modele[] = "/tmp/banc-demarrage-XXXXXX";
    if (!::mkdtemp(modele)) {
        state.SkipWithError("dossier temporaire impossible");
        return;
    }
    const std::filesystem::path dossier = std::filesystem::path(modele) / "donnees";
    if (demarrer_banc_une_fois(dossier) < 0) {
        state.SkipWithError("banc ne répond pas");
        return;
    }
    std::vector<double> durees;
    for (auto _ : state) {
        const double d = demarrer_banc_une_fois(dossier);
        if (d < 0) {
            state.SkipWithError("banc ne répond pas");
            break;
        }
        state.SetIterationTime(d);
        durees.push_back(d * 1e3);
    }
    std::error_code ignore;
    std::filesystem::remove_all(modele, ignore);
    if (durees.empty()) return;
    state.counters["p50_ms"] = tarvenn::banc::rang(durees, 0.50);
    state.counters["p99_ms"] = tarvenn::banc::rang(durees, 0.99);
    state.counters["max_ms"] = *std::max_element(durees.begin(), durees.end());
}
BENCHMARK(BM_DemarrageBancPremierEtat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) programme_banc = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
