// Speed of reading the engine's control stream: cutting netstrings, then cutting and decoding every event,
// set against a plain scan of the same bytes. The stream repeats the engine's recorded events.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "moteur/message_moteur.h"
#include "moteur/trame.h"

namespace {

using namespace tarvenn::moteur;

// Step shared by the three benchmarks, so they walk the stream in the same pieces. The cuts ignore
// frame boundaries: a frame may begin in one piece and end in a later one.
constexpr std::size_t taille_lecture = 16'384;

// Reads one event per line and skips empty lines. The result is never empty, which the filling
// loop of flux() depends on.
std::vector<std::string> evenements_enregistres() {
    std::vector<std::string> lignes;
    std::ifstream f(std::string(TARVENN_DONNEES_TEST) + "/sip/event-samples.jsonl");
    std::string ligne;
    while (std::getline(f, ligne)) {
        if (!ligne.empty()) lignes.push_back(ligne);
    }
    // A file that cannot be opened also ends here, since getline then fails at once. Without this
    // fallback event, flux() would add nothing on each pass and loop forever.
    if (lignes.empty()) {
        lignes.push_back(
            R"({"event":true,"type":"CALL_INCOMING","class":"call","accountaor":"sip:alice@127.0.0.1","direction":"incoming","peeruri":"sip:0611223344@127.0.0.1:5080","peerdisplayname":"Cabinet Test","id":"1-4465@127.0.0.1","param":"sip:0611223344@127.0.0.1:5080"})");
    }
    return lignes;
}

struct Flux {
    std::string octets;
    std::size_t messages = 0;
};

// Built on the first call and kept for the whole run. The benchmarks call it before their timed
// loop, so the encoding is not measured.
const Flux& flux() {
    static const Flux f = [] {
        Flux r;
        auto lignes = evenements_enregistres();
        // The size is tested only between full passes over the events, so the stream ends on a
        // whole frame and may run past 4 MiB by up to one pass.
        while (r.octets.size() < 4 * 1024 * 1024) {
            for (const auto& l : lignes) {
                r.octets += encoder_trame(l);
                ++r.messages;
            }
        }
        return r;
    }();
    return f;
}

// The floor: one pass over the bytes finding every colon (at least one per frame).
void BM_balayage_brut(benchmark::State& etat) {
    const auto& f = flux();
    for (auto _ : etat) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < f.octets.size(); i += taille_lecture) {
            auto fin = std::min(i + taille_lecture, f.octets.size());
            const char* p = f.octets.data() + i;
            const char* bout = f.octets.data() + fin;
            // The length shrinks as p advances. When the colon is the last byte of the piece, ++p
            // makes p equal to bout, the next search covers 0 bytes and returns null, and the loop
            // ends.
            while ((p = static_cast<const char*>(std::memchr(p, ':', static_cast<std::size_t>(bout - p)))) !=
                   nullptr) {
                ++n;
                ++p;
            }
        }
        benchmark::DoNotOptimize(n);
    }
    etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations() * f.octets.size()));
    etat.SetItemsProcessed(static_cast<int64_t>(etat.iterations() * f.messages));
}
BENCHMARK(BM_balayage_brut);

// Netstrings only, fed as the socket gives them (16 KiB reads).
void BM_decoupage_trames(benchmark::State& etat) {
    const auto& f = flux();
    for (auto _ : etat) {
        // A new cutter for each pass, so that no pass starts with bytes left by the one before.
        DecoupeurTrames d;
        std::size_t n = 0;
        for (std::size_t i = 0; i < f.octets.size(); i += taille_lecture) {
            // substr shortens the last piece to what remains, so no bound check is needed.
            d.ajouter(std::string_view(f.octets).substr(i, taille_lecture));
            auto charges = d.decouper();
            n += charges->size();
        }
        benchmark::DoNotOptimize(n);
    }
    etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations() * f.octets.size()));
    etat.SetItemsProcessed(static_cast<int64_t>(etat.iterations() * f.messages));
}
BENCHMARK(BM_decoupage_trames);

// Netstrings, JSON and event building: events per second of the whole receiving path.
void BM_decodage_evenements(benchmark::State& etat) {
    const auto& f = flux();
    for (auto _ : etat) {
        DecoupeurTrames d;
        std::size_t transmis = 0;
        for (std::size_t i = 0; i < f.octets.size(); i += taille_lecture) {
            d.ajouter(std::string_view(f.octets).substr(i, taille_lecture));
            auto charges = d.decouper();
            for (const auto& charge : *charges) {
                auto message = lire_message(charge);
                // Only messages decoded as an engine event count here, whereas the item rate below
                // counts every frame of the stream.
                transmis += std::holds_alternative<EvenementMoteur>(message) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(transmis);
    }
    etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations() * f.octets.size()));
    etat.SetItemsProcessed(static_cast<int64_t>(etat.iterations() * f.messages));
}
BENCHMARK(BM_decodage_evenements);

}  // namespace

BENCHMARK_MAIN();
