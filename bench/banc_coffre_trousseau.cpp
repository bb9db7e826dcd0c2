// Speed of one vault write (the whole grouped item rewritten) and of a cached read, against a keyring daemon.
// The program runs itself again inside a private session bus with a throwaway keyring: never the user's own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "coffre/coffre_trousseau.h"

namespace {

constexpr const char* marque_session_privee = "TARVENN_BANC_TROUSSEAU_PRIVE";

void BM_EcrireSecret(benchmark::State& etat) {
    auto coffre = tarvenn::creer_coffre_session(std::nullopt);
    // A table of the usual size: a dozen secrets of a few hundred bytes.
    for (int i = 0; i < 12; ++i)
        if (!coffre->ecrire_secret("secret-" + std::to_string(i), std::string(300, 'x'))) {
            etat.SkipWithError("trousseau injoignable");
            return;
        }
    int n = 0;
    for (auto _ : etat) {
        if (!coffre->ecrire_secret("occupant-poste", "jeton-" + std::to_string(n++)))
            etat.SkipWithError("écriture refusée");
    }
}
BENCHMARK(BM_EcrireSecret)->Unit(benchmark::kMillisecond);

void BM_LireSecretEnCache(benchmark::State& etat) {
    auto coffre = tarvenn::creer_coffre_session(std::nullopt);
    if (!coffre->ecrire_secret("cle-chiffrement-locale", "AAEC")) {
        etat.SkipWithError("trousseau injoignable");
        return;
    }
    for (auto _ : etat)
        benchmark::DoNotOptimize(coffre->charger_secret("cle-chiffrement-locale"));
}
BENCHMARK(BM_LireSecretEnCache);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv(marque_session_privee) == nullptr) {
        ::setenv(marque_session_privee, "1", 1);
        std::string soi = "/proc/self/exe";
        char chemin[4096];
        const ssize_t n = ::readlink(soi.c_str(), chemin, sizeof chemin - 1);
        if (n <= 0) return 1;
        chemin[n] = '\0';
        std::vector<char*> args{const_cast<char*>(SCRIPT_TROUSSEAU), chemin};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(SCRIPT_TROUSSEAU, args.data());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
