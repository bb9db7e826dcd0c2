// Tones for the tests and benches that listen to calls: a tone file to play into a device, a recorder of a
// device, and what a recording (16-bit mono) holds of a tone — its share of the power (Goertzel), and from
// when it is heard steadily.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/processus_essai.h"

namespace tarvenn::essai {

// The share of the power of `echantillons[debut, fin)` at `frequence` (a sine alone gives ~1), summed
// over blocks of `bloc` samples.
inline double part_ton(const std::vector<int16_t>& echantillons, double frequence, int taux,
                       std::size_t debut, std::size_t fin, std::size_t bloc) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequence / taux);
    double puissance_ton = 0, puissance = 0;
    fin = std::min(fin, echantillons.size());
    for (std::size_t d = debut; d + bloc <= fin; d += bloc) {
        double s1 = 0, s2 = 0;
        for (std::size_t i = d; i < d + bloc; ++i) {
            const double x = echantillons[i];
            puissance += x * x;
            const double s = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // |X|² · 2 / N² is the mean power of a sine at that frequency; times N to sum like `puissance`.
        puissance_ton += (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2 / static_cast<double>(bloc);
    }
    return puissance > 0 ? puissance_ton / puissance : 0;
}

inline double part_ton(const std::vector<int16_t>& echantillons, double frequence, int taux) {
    return part_ton(echantillons, frequence, taux, 0, echantillons.size(),
                    static_cast<std::size_t>(taux / 10));
}

// The first sample from `debut` after which `frequence` is heard clean for `duree_ms` in a row: every 20 ms
// block loud (above a tenth of the tones these tests play) and made mostly of that tone. None when it never
// is.
inline std::optional<std::size_t> debut_ton(const std::vector<int16_t>& echantillons, double frequence,
                                            int taux, std::size_t debut, int duree_ms = 300) {
    const auto bloc = static_cast<std::size_t>(taux / 50);
    const std::size_t blocs_voulus = static_cast<std::size_t>(duree_ms) / 20;
    std::size_t suite = 0;
    for (std::size_t d = debut; d + bloc <= echantillons.size(); d += bloc) {
        double puissance = 0;
        for (std::size_t i = d; i < d + bloc; ++i)
            puissance += static_cast<double>(echantillons[i]) * echantillons[i];
        const bool net = std::sqrt(puissance / static_cast<double>(bloc)) > 400 &&
                         part_ton(echantillons, frequence, taux, d, d + bloc, bloc) > 0.8;
        suite = net ? suite + 1 : 0;
        if (suite == blocs_voulus) return d + bloc - suite * bloc;
    }
    return std::nullopt;
}

// A tone file, raw 16-bit mono at `taux`, `secondes` long, amplitude 6000.
inline std::filesystem::path ecrire_ton(const std::filesystem::path& dossier, double frequence, int taux,
                                        int secondes = 240) {
    auto chemin = dossier / ("ton-" + std::to_string(static_cast<int>(frequence)) + ".raw");
    std::vector<int16_t> e(static_cast<std::size_t>(taux) * static_cast<std::size_t>(secondes));
    for (std::size_t i = 0; i < e.size(); ++i)
        e[i] = static_cast<int16_t>(
            6000 * std::sin(2 * std::numbers::pi * frequence * static_cast<double>(i) / taux));
    std::ofstream(chemin, std::ios::binary)
        .write(reinterpret_cast<const char*>(e.data()), static_cast<std::streamsize>(e.size() * 2));
    return chemin;
}

// A tone file played into a sink of a sound server (the one the environment names when `serveur` is empty),
// over and over, for as long as the object lives or until `arreter()`. A player that ends (refused by a
// server still settling after its start, dropped by it, starved on a loaded machine) is started again at
// once: what a test judges is the program's wiring, never whether its own player survived.
class Voix {
  public:
    Voix(const std::filesystem::path& ton, const std::string& puits, const std::string& serveur = {},
         int latence_ms = 20) {
        std::vector<std::string> a{"/usr/bin/pacat",
                                   "--playback",
                                   "--raw",
                                   "--format=s16le",
                                   "--rate=8000",
                                   "--channels=1",
                                   "--latency-msec=" + std::to_string(latence_ms),
                                   "-d",
                                   puits};
        if (!serveur.empty()) a.insert(a.end(), {"-s", serveur});
        a.push_back(ton.string());
        fil_ = std::jthread([this, a](std::stop_token arret) {
            while (!arret.stop_requested()) {
                Fils joueur(lancer(a));
                while (!arret.stop_requested() && !joueur.fini())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (arret.stop_requested()) return;
                ++relances_;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    Voix(const Voix&) = delete;
    Voix& operator=(const Voix&) = delete;

    void arreter() {
        fil_.request_stop();
        if (fil_.joinable()) fil_.join();
    }
    // How many times the player had to be started again.
    int relances() const { return relances_; }

  private:
    std::atomic<int> relances_{0};
    std::jthread fil_;
};

// What a sound server's source carries, recorded (`taux`, mono) from the construction to `arreter()`, by the
// pulse tools pointed at the server by the environment. The recorder asks for no small latency by default: on
// PulseAudio it drives a null sink's monitor, hence the sink, at that latency, and a player of engine 1.0
// that (re)starts on a sink driven at 20 ms can fall into a loop of underruns and re-opened streams and play
// nothing for seconds.
class Ecoute {
  public:
    static constexpr int taux = 8000;

    // `serveur`: the server's address, when not the one the environment names.
    Ecoute(std::filesystem::path fichier, const std::string& source, int latence_ms = 100,
           const std::string& serveur = {})
        : fichier_(std::move(fichier)) {
        Lancement l{{"/usr/bin/parec", "--raw", "--format=s16le", "--rate=" + std::to_string(taux),
                     "--channels=1", "--latency-msec=" + std::to_string(latence_ms), "-d", source}};
        if (!serveur.empty()) l.arguments.insert(l.arguments.end(), {"-s", serveur});
        l.sortie = fichier_.string();
        parec_ = Fils(demarrer(l));
    }

    // The samples written so far.
    std::size_t recus() const {
        std::error_code e;
        const auto taille = std::filesystem::file_size(fichier_, e);
        return e ? 0 : static_cast<std::size_t>(taille / 2);
    }

    // The sample being recorded now. The file grows by fragments and each of its sizes, moved on by the time
    // since it was seen, falls short of the position: the largest such value over a watch of `veille`.
    std::size_t position(std::chrono::milliseconds veille = std::chrono::milliseconds(300)) const {
        using Horloge = std::chrono::steady_clock;
        std::vector<std::pair<Horloge::time_point, std::size_t>> vus;
        const auto fin = Horloge::now() + veille;
        while (Horloge::now() < fin) {
            vus.emplace_back(Horloge::now(), recus());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto maintenant = Horloge::now();
        double meilleure = 0;
        for (const auto& [quand, taille] : vus)
            meilleure =
                std::max(meilleure, static_cast<double>(taille) +
                                        std::chrono::duration<double>(maintenant - quand).count() * taux);
        return static_cast<std::size_t>(meilleure);
    }

    std::vector<int16_t> arreter() {
        parec_.arreter();
        std::ifstream f(fichier_, std::ios::binary);
        std::vector<char> octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<int16_t> e(octets.size() / 2);
        std::memcpy(e.data(), octets.data(), e.size() * 2);
        return e;
    }

  private:
    std::filesystem::path fichier_;
    Fils parec_;
};

}  // namespace tarvenn::essai
