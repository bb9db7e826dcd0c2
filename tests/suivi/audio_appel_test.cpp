// Reading, resampling and mixing down call audio: the arithmetic on known vectors, and WAV fixtures written
// with libsndfile (rates, channels, bit depths, unreadable files).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "suivi/audio_appel.h"
#include "suivi/bibliotheque_sndfile.h"
#include "suivi/outils_suivi.h"

namespace tarvenn::suivi {
namespace {

using V = std::vector<std::int16_t>;

// Checks the audio chain from the bottom up: resampling and channel mixing on short vectors, then
// WAV files joined into one stream at the rate of the first readable one. The piecewise forms,
// Reechantillonneur and LectureFlux, must give exactly what the one-pass forms give, whatever the
// piece size. Unreadable files are skipped, while a readable file of another sample depth fails
// the whole load.
TEST(AudioAppel, ReechantillonnageEtMelange) {
    // Output i is read at position i × 8000 / 16000: the sixth value lies halfway between -1000
    // and 32767, at 15883.5, and rounds to 15884. The last lies past the final sample, which is
    // repeated.
    EXPECT_EQ(reechantillonner(V{0, 1000, -1000, 32767}, 8000, 16000),
              (V{0, 500, 1000, 0, -1000, 15884, 32767, 32767}));
    // Five samples make 2.5 at half the rate, cut to 2, taken at positions 0 and 2.
    EXPECT_EQ(reechantillonner(V{10, 20, 30, 40, 50}, 16000, 8000), (V{10, 30}));
    EXPECT_EQ(reechantillonner(V{5, 6}, 8000, 8000), (V{5, 6}));
    EXPECT_EQ(reechantillonner(V{}, 8000, 16000), V{});
    // Halves round away from zero.
    EXPECT_EQ(reechantillonner(V{-1, -2}, 8000, 16000), (V{-1, -2, -2, -2}));

    // The mean is cut toward zero: (3 - 4) / 2 gives 0 and (-3 - 4) / 2 gives -3. The lone 7 of
    // the incomplete last frame is still divided by 2, giving 3.
    EXPECT_EQ(melanger_canaux(V{3, -4, -3, -4, 7}, 2), (V{0, -3, 3}));
    EXPECT_EQ(melanger_canaux(V{1, 2, 3, -7, -1, -1}, 3), (V{2, -3}));
    // The sum, 65534, does not fit in 16 bits, so it has to be held in a wider type.
    EXPECT_EQ(melanger_canaux(V{32767, 32767}, 2), (V{32767}));
}

// The interpolation written out over the whole input, to hold the piecewise one against.
V reechantillonner_d_un_bloc(const V& e, std::uint32_t de, std::uint32_t vers) {
    const std::uint64_t n = e.size() * std::uint64_t{vers} / de;
    V sortie;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double p = static_cast<double>(i) * de / vers;
        const auto j = static_cast<std::uint64_t>(std::floor(p));
        const double f = p - static_cast<double>(j);
        // Past the end, the last sample stands in for its missing neighbour. An empty input gives
        // n = 0, so size() - 1 is not evaluated on it.
        const double a = e[std::min<std::uint64_t>(j, e.size() - 1)];
        const double b = e[std::min<std::uint64_t>(j + 1, e.size() - 1)];
        sortie.push_back(
            static_cast<std::int16_t>(std::clamp(std::round((1 - f) * a + f * b), -32768.0, 32767.0)));
    }
    return sortie;
}

// Fed in pieces of any size (one sample, odd sizes, empty pieces), up and down, the output is the whole
// input's.
TEST(AudioAppel, ReechantillonnageParMorceaux) {
    std::mt19937 alea(5);
    std::uniform_int_distribution<int> valeur(-32768, 32767);
    V entree(5003);
    for (auto& x : entree)
        x = static_cast<std::int16_t>(valeur(alea));
    const std::pair<std::uint32_t, std::uint32_t> frequences[] = {
        {8000, 16000}, {16000, 8000}, {8000, 48000}, {48000, 8000}, {44100, 48000}, {48000, 11025}};
    const std::size_t morceaux[] = {1, 2, 7, 4096, 10000};
    for (const auto& [de, vers] : frequences) {
        const auto attendu = reechantillonner_d_un_bloc(entree, de, vers);
        EXPECT_EQ(reechantillonner(entree, de, vers), attendu) << de << " → " << vers;
        for (std::size_t morceau : morceaux) {
            Reechantillonneur r(de, vers);
            V sortie;
            for (std::size_t i = 0; i < entree.size(); i += morceau) {
                r.ajouter(std::span(entree).subspan(i, std::min(morceau, entree.size() - i)), sortie);
                // An empty piece must neither add output nor be taken for the end.
                r.ajouter({}, sortie);
            }
            // From 8000 to 16000 the last output lies at 5002.5 and needs a sample after the last
            // one; terminer says that none will come.
            r.terminer(sortie);
            EXPECT_EQ(sortie, attendu) << de << " → " << vers << " par " << morceau;
        }
    }
}

class LectureWav : public ::testing::Test {
  protected:
    std::string chemin(const std::string& nom) { return (dossier.chemin() / nom).string(); }
    fakes::DossierTemporaire dossier;
};

TEST_F(LectureWav, FichiersJointsALaPremiereFrequence) {
    ecrire_wav(chemin("a.wav"), {100, 200}, 1, 8000);
    ecrire_wav(chemin("b.wav"), {10, 20, 30, 40}, 1, 16000);
    ecrire_wav(chemin("stereo.wav"), {3, -4, -3, -4}, 2, 8000);
    std::ofstream(chemin("bruit.wav")) << "RIFF pas vraiment";

    // a.wav is the first readable file and sets 8000 Hz. b.wav is halved to 10, 30, and the stereo
    // pairs average to 0 and -3.
    auto r = charger_wav(
        {chemin("absent.wav"), chemin("bruit.wav"), chemin("a.wav"), chemin("b.wav"), chemin("stereo.wav")});
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->frequence, 8000u);
    EXPECT_EQ((*r)->echantillons, (V{100, 200, 10, 30, 0, -3}));

    // Having no readable file is a success that holds no audio, distinct from an error.
    auto rien = charger_wav({chemin("absent.wav"), chemin("bruit.wav")});
    ASSERT_TRUE(rien.has_value());
    EXPECT_FALSE(rien->has_value());
}

// The stream read a few samples at a time and brought to another rate: the same samples as the whole stream
// read, then resampled.
TEST_F(LectureWav, LectureParBlocsCommeEnUneFois) {
    std::vector<int> a(9000), b(7001), c(6000);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<int>((i * 37) % 4000) - 2000;
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<int>((i * 91) % 6000) - 3000;
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<int>((i * 13) % 3000) - 1500;
    ecrire_wav(chemin("a.wav"), a, 1, 8000);
    ecrire_wav(chemin("b.wav"), b, 1, 16000);
    ecrire_wav(chemin("c.wav"), c, 2, 11025);
    const std::vector<std::string> chemins{chemin("a.wav"), chemin("b.wav"), chemin("c.wav")};
    const auto entier = charger_wav(chemins);
    ASSERT_TRUE(entier.has_value() && entier->has_value());
    // Each file is cut to whole samples on its own: 7001 / 2 gives 3500, and the 6000 interleaved
    // values of c.wav are 3000 frames, giving 2176. The total is 14676.
    EXPECT_EQ((*entier)->echantillons.size(), 9000u + 3500 + 3000 * 8000 / 11025);
    for (std::uint32_t cible : {8000u, 48000u}) {
        const auto attendu = reechantillonner((*entier)->echantillons, 8000, cible);
        for (std::size_t n : {1u, 333u, 4096u}) {
            auto flux = LectureFlux::ouvrir(chemins);
            ASSERT_TRUE(flux.has_value());
            EXPECT_EQ(flux->frequence(), 8000u);
            flux->convertir_vers(cible);
            V lu;
            for (;;) {
                const auto avant = lu.size();
                flux->lire(lu, n);
                // Fewer samples than asked marks the end. By 333, the last read at 8000 Hz brings
                // 24; by 1, it takes one more read that brings none.
                if (lu.size() - avant < n) break;
            }
            EXPECT_EQ(lu, attendu) << cible << " par " << n;
        }
    }
}

// A file cut short in the middle of a sample (the engine killed while writing): the whole samples are read.
TEST_F(LectureWav, FichierTronqueAuMilieuDUnEchantillon) {
    std::vector<int> e(1000);
    for (std::size_t i = 0; i < e.size(); ++i)
        e[i] = static_cast<int>(i) - 500;
    ecrire_wav(chemin("coupe.wav"), e, 1, 8000);
    // Keeps the 44-byte header, 600 samples and half of the next one; the header still announces
    // 1000.
    std::filesystem::resize_file(chemin("coupe.wav"), 44 + 2 * 600 + 1);
    auto r = charger_wav({chemin("coupe.wav")});
    ASSERT_TRUE(r.has_value() && r->has_value());
    EXPECT_EQ((*r)->echantillons, V(e.begin(), e.begin() + 600));
}

TEST_F(LectureWav, ProfondeurAutreQue16BitsRefusee) {
    ecrire_wav(chemin("bon.wav"), {1, 2}, 1, 8000);
    for (int sous_format : {SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_32}) {
        ecrire_wav(chemin("autre.wav"), {1, 2}, 1, 8000, sous_format);
        auto r = charger_wav({chemin("bon.wav"), chemin("autre.wav")});
        ASSERT_FALSE(r.has_value()) << sous_format;
        EXPECT_EQ(r.error(), "format WAV inattendu (16 bits attendus)");
    }
}

// Without the reading library a stream with files fails (the recorder then keeps the engine's files); a
// stream without files needs no library.
TEST_F(LectureWav, SansLaBibliothequeDeLectureLeFluxEchoue) {
    ecrire_wav(chemin("bon.wav"), {1, 2}, 1, 8000);
    // One name that does not load, and one library that loads but has none of libsndfile's
    // functions.
    for (const char* bibliotheque : {"libtarvenn-absente.so.0", "libm.so.6"}) {
        const auto sndfile = charger_sndfile(bibliotheque);
        const auto r = LectureFlux::ouvrir({chemin("bon.wav")}, sndfile);
        ASSERT_FALSE(r.has_value()) << bibliotheque;
        EXPECT_TRUE(r.error().starts_with("lecture WAV impossible (")) << r.error();
        const auto vide = LectureFlux::ouvrir({}, sndfile);
        ASSERT_TRUE(vide.has_value()) << bibliotheque;
        EXPECT_EQ(vide->frequence(), 0u);
    }
}

}  // namespace
}  // namespace tarvenn::suivi
