// Speed of sealed files: sealing and opening 16 MiB against raw AES-256-GCM through the same library (compare
// with `openssl speed -evp aes-256-gcm`), and the atomic write of a sealed file with its two flushes.
// Run by scripts/bench; the tests never time anything.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>

#include "coffre/ecriture_atomique.h"
#include "coffre/fichier_scelle.h"

namespace {

using tarvenn::CleScellement;

constexpr std::size_t taille = 16u << 20;

const std::vector<std::uint8_t>& clair() {
    static const std::vector<std::uint8_t> donnees(taille, 0x61);
    return donnees;
}

CleScellement cle() {
    CleScellement k{};
    k.fill(0x42);
    return k;
}

// The machine's raw figure: one AES-256-GCM pass over the same bytes, no framing, no allocation.
void BM_AesGcmBrut_16Mio(benchmark::State& etat) {
    std::vector<std::uint8_t> sortie(taille + 16);
    const auto k = cle();
    const std::uint8_t nonce[12] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : etat) {
        int n = 0;
        int fin = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, k.data(), nonce);
        EVP_EncryptUpdate(ctx, sortie.data(), &n, clair().data(), static_cast<int>(taille));
        EVP_EncryptFinal_ex(ctx, sortie.data() + n, &fin);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sortie.data() + taille);
        benchmark::DoNotOptimize(sortie.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(taille));
}
BENCHMARK(BM_AesGcmBrut_16Mio)->Unit(benchmark::kMillisecond);

void BM_Sceller_16Mio(benchmark::State& etat) {
    const auto k = cle();
    for (auto _ : etat)
        benchmark::DoNotOptimize(tarvenn::sceller_fichier(k, clair()));
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(taille));
}
BENCHMARK(BM_Sceller_16Mio)->Unit(benchmark::kMillisecond);

void BM_Ouvrir_16Mio(benchmark::State& etat) {
    const auto k = cle();
    const auto scelle = tarvenn::sceller_fichier(k, clair());
    for (auto _ : etat) {
        auto ouvert = tarvenn::ouvrir_fichier_scelle(k, scelle);
        if (!ouvert) etat.SkipWithError("ouverture refusée");
        benchmark::DoNotOptimize(ouvert);
    }
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(taille));
}
BENCHMARK(BM_Ouvrir_16Mio)->Unit(benchmark::kMillisecond);

// A history-sized file (64 KiB) sealed and written atomically to the temporary folder.
void BM_EcrireScelle_64Kio(benchmark::State& etat) {
    char modele[] = "/tmp/tarvenn-banc-XXXXXX";
    if (::mkdtemp(modele) == nullptr) {
        etat.SkipWithError("mkdtemp");
        return;
    }
    const std::filesystem::path dossier(modele);
    const tarvenn::FichierScelle fichier{dossier / "historique.kzv", cle()};
    const std::vector<std::uint8_t> contenu(64 * 1024, 0x62);
    for (auto _ : etat) {
        if (!fichier.ecrire(contenu)) etat.SkipWithError("écriture refusée");
    }
    std::filesystem::remove_all(dossier);
}
BENCHMARK(BM_EcrireScelle_64Kio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
