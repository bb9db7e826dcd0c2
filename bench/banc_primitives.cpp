// Speed of the end-to-end core's costly primitives, each run on the blocking pool: the safety fingerprint
// (5,200 uncached SHA-512), the backup key's Argon2id at the written costs and at the reading bound, and the
// perceptual hash and the picture check of a 12 Mpx JPEG (decode, resample, transform or count), and the
// sealing of a whole backup. Run by scripts/bench, never by the tests.
#include <benchmark/benchmark.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "chiffrement-perso/primitives/code_recuperation.h"
#include "chiffrement-perso/primitives/empreintes_contenu.h"
#include "chiffrement-perso/primitives/identite.h"
#include "e2e/sauvegarde_e2e.h"
#include "e2e/signalement_e2e.h"

namespace {

using namespace tarvenn::chiffrement;

void BM_empreinte_numerique(benchmark::State& etat) {
    const std::array<std::uint8_t, 32> cle{0x3d, 0x40, 0x17, 0xc3};
    const IdentiteCompte identite{"cpt_1", cle};
    for (auto _ : etat)
        benchmark::DoNotOptimize(empreinte_numerique(identite));
}
BENCHMARK(BM_empreinte_numerique)->Unit(benchmark::kMillisecond);

void BM_cle_sauvegarde(benchmark::State& etat) {
    const ParametresSauvegarde couts{static_cast<std::uint32_t>(etat.range(0)),
                                     static_cast<std::uint32_t>(etat.range(1))};
    const std::array<std::uint8_t, 16> sel{};
    for (auto _ : etat) {
        auto cle = cle_sauvegarde("0123-4567-89AB-CDEF-GHJK-MNPQ", sel, couts);
        if (!cle) {
            etat.SkipWithError("dérivation refusée");
            break;
        }
        benchmark::DoNotOptimize(*cle);
    }
}
BENCHMARK(BM_cle_sauvegarde)->Args({65536, 3})->Args({262144, 10})->Unit(benchmark::kMillisecond);

// A 4000 × 3000 colour gradient encoded once with libjpeg.
std::vector<std::uint8_t> jpeg_12_mpx() {
    constexpr JDIMENSION largeur = 4000, hauteur = 3000;
    jpeg_compress_struct info{};
    jpeg_error_mgr erreur{};
    info.err = jpeg_std_error(&erreur);
    jpeg_create_compress(&info);
    unsigned char* sortie = nullptr;
    unsigned long taille = 0;
    jpeg_mem_dest(&info, &sortie, &taille);
    info.image_width = largeur;
    info.image_height = hauteur;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> ligne(largeur * 3);
    while (info.next_scanline < hauteur) {
        const JDIMENSION y = info.next_scanline;
        for (JDIMENSION x = 0; x < largeur; ++x) {
            ligne[x * 3] = static_cast<std::uint8_t>(x * 255 / largeur);
            ligne[x * 3 + 1] = static_cast<std::uint8_t>(y * 255 / hauteur);
            ligne[x * 3 + 2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
        }
        JSAMPROW rangee = ligne.data();
        jpeg_write_scanlines(&info, &rangee, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> octets(sortie, sortie + taille);
    jpeg_destroy_compress(&info);
    std::free(sortie);
    return octets;
}

void BM_hachage_perceptuel_jpeg(benchmark::State& etat) {
    const auto jpeg = jpeg_12_mpx();
    for (auto _ : etat)
        benchmark::DoNotOptimize(hachage_perceptuel_octets(jpeg));
}
BENCHMARK(BM_hachage_perceptuel_jpeg)->Unit(benchmark::kMillisecond);

// The picture check of an incoming message on the same picture: decode, fit in 64 × 64, count skin pixels.
void BM_image_sensible_jpeg(benchmark::State& etat) {
    const auto jpeg = jpeg_12_mpx();
    for (auto _ : etat)
        benchmark::DoNotOptimize(tarvenn::e2e::image_sensible_octets(jpeg));
}
BENCHMARK(BM_image_sensible_jpeg)->Unit(benchmark::kMillisecond);

// A whole backup sealed at the written costs: Argon2id, then AES-256-GCM over 1 MiB of contents.
void BM_sceller_sauvegarde(benchmark::State& etat) {
    const std::string clair(1 << 20, 'x');
    const tarvenn::e2e::SelSauvegarde sel{};
    const tarvenn::e2e::NonceSauvegarde nonce{};
    for (auto _ : etat)
        benchmark::DoNotOptimize(tarvenn::e2e::sceller_sauvegarde(clair, "0123-4567-89AB-CDEF-GHJK-MNPQ", sel,
                                                                  nonce, tarvenn::e2e::couts_sauvegarde));
}
BENCHMARK(BM_sceller_sauvegarde)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
