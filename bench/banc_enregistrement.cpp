// Speed of a call recording's encoding: a 10-minute two-channel call (voice-like tones and noise at 16 kHz
// and at 48 kHz) encoded into memory, against the `flac` command on the same samples read from a raw file.
// Prints the ratio of the command's time to ours for each rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "suivi/encodage_flac.h"

namespace {

using Horloge = std::chrono::steady_clock;

struct Appel {
    std::vector<std::int16_t> recu;
    std::vector<std::int16_t> envoye;
};

// Two streams of 10 minutes: a few drifting tones with noise, silent every other few seconds, like speech.
Appel appel_de_dix_minutes(std::uint32_t frequence) {
    const std::size_t n = static_cast<std::size_t>(frequence) * 600;
    Appel a;
    a.recu.resize(n);
    a.envoye.resize(n);
    std::mt19937 alea(42);
    std::normal_distribution<double> bruit(0, 300);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / frequence;
        const bool parle_recu = static_cast<int>(t / 3) % 2 == 0;
        const double voix = 4000 * std::sin(2 * M_PI * (180 + 40 * std::sin(t)) * t) +
                            2000 * std::sin(2 * M_PI * 720 * t) + 800 * std::sin(2 * M_PI * 2100 * t);
        a.recu[i] = static_cast<std::int16_t>((parle_recu ? voix : 0) + bruit(alea));
        a.envoye[i] = static_cast<std::int16_t>((parle_recu ? 0 : voix * 0.7) + bruit(alea));
    }
    return a;
}

const Appel& appel(std::uint32_t frequence) {
    static std::map<std::uint32_t, Appel> appels;
    auto it = appels.find(frequence);
    if (it == appels.end()) it = appels.emplace(frequence, appel_de_dix_minutes(frequence)).first;
    return it->second;
}

std::map<std::uint32_t, double> temps_encodeur, temps_commande;

void BM_EncodeurFlac(benchmark::State& etat) {
    const auto frequence = static_cast<std::uint32_t>(etat.range(0));
    const auto& a = appel(frequence);
    std::size_t taille = 0;
    double total = 0;
    for (auto _ : etat) {
        const auto debut = Horloge::now();
        auto flac = tarvenn::suivi::encoder_flac_stereo(a.recu, a.envoye, frequence);
        total += std::chrono::duration<double>(Horloge::now() - debut).count();
        if (!flac) {
            etat.SkipWithError(flac.error().c_str());
            return;
        }
        taille = flac->size();
        benchmark::DoNotOptimize(flac->data());
    }
    temps_encodeur[frequence] = total / static_cast<double>(etat.iterations());
    etat.counters["octets"] = static_cast<double>(taille);
}

void BM_CommandeFlac(benchmark::State& etat) {
    const auto frequence = static_cast<std::uint32_t>(etat.range(0));
    const auto& a = appel(frequence);
    const auto dossier =
        std::filesystem::temp_directory_path() / ("banc-enregistrement-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dossier);
    const auto brut = dossier / "appel.raw";
    {
        std::vector<std::int16_t> entrelace(2 * a.recu.size());
        for (std::size_t i = 0; i < a.recu.size(); ++i) {
            entrelace[2 * i] = a.recu[i];
            entrelace[2 * i + 1] = a.envoye[i];
        }
        std::ofstream(brut, std::ios::binary)
            .write(reinterpret_cast<const char*>(entrelace.data()),
                   static_cast<std::streamsize>(entrelace.size() * sizeof(std::int16_t)));
    }
    const std::string commande =
        "flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 "
        "--bps=16 --sample-rate=" +
        std::to_string(frequence) + " -b 4096 -o '" + (dossier / "appel.flac").string() + "' '" +
        brut.string() + "'";
    double total = 0;
    for (auto _ : etat) {
        const auto debut = Horloge::now();
        const int code = std::system(commande.c_str());
        total += std::chrono::duration<double>(Horloge::now() - debut).count();
        if (code != 0) {
            etat.SkipWithError("la commande flac a échoué");
            break;
        }
    }
    temps_commande[frequence] =
        total / static_cast<double>(std::max<benchmark::IterationCount>(etat.iterations(), 1));
    etat.counters["octets"] = static_cast<double>(std::filesystem::file_size(dossier / "appel.flac"));
    std::filesystem::remove_all(dossier);
}

BENCHMARK(BM_EncodeurFlac)->Arg(16000)->Arg(48000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CommandeFlac)->Arg(16000)->Arg(48000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [frequence, ours] : temps_encodeur)
        if (auto it = temps_commande.find(frequence); it != temps_commande.end() && ours > 0)
            std::printf(
                "enregistrement de 10 min à %u Hz : commande flac %.1f ms, encodeur %.1f ms, rapport %.2f\n",
                frequence, it->second * 1000, ours * 1000, it->second / ours);
    return 0;
}
