// Reading, resampling and mixing down call audio: the arithmetic on known vectors, and WAV fixtures written
// with libsndfile (rates, channels, bit depths, unreadable files).
#include <gtest/gtest.h>

#include <fstream>

#include "suivi/audio_appel.h"
#include "suivi/outils_suivi.h"

namespace tarvenn::suivi {
namespace {

using V = std::vector<std::int16_t>;

TEST(AudioAppel, ReechantillonnageEtMelange) {
    EXPECT_EQ(reechantillonner(V{0, 1000, -1000, 32767}, 8000, 16000),
              (V{0, 500, 1000, 0, -1000, 15884, 32767, 32767}));
    EXPECT_EQ(reechantillonner(V{10, 20, 30, 40, 50}, 16000, 8000), (V{10, 30}));
    EXPECT_EQ(reechantillonner(V{5, 6}, 8000, 8000), (V{5, 6}));
    EXPECT_EQ(reechantillonner(V{}, 8000, 16000), V{});
    // Halves round away from zero.
    EXPECT_EQ(reechantillonner(V{-1, -2}, 8000, 16000), (V{-1, -2, -2, -2}));

    EXPECT_EQ(melanger_canaux(V{3, -4, -3, -4, 7}, 2), (V{0, -3, 3}));
    EXPECT_EQ(melanger_canaux(V{1, 2, 3, -7, -1, -1}, 3), (V{2, -3}));
    EXPECT_EQ(melanger_canaux(V{32767, 32767}, 2), (V{32767}));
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

    auto r = lire_wav(
        {chemin("absent.wav"), chemin("bruit.wav"), chemin("a.wav"), chemin("b.wav"), chemin("stereo.wav")});
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->frequence, 8000u);
    EXPECT_EQ((*r)->echantillons, (V{100, 200, 10, 30, 0, -3}));

    auto rien = lire_wav({chemin("absent.wav"), chemin("bruit.wav")});
    ASSERT_TRUE(rien.has_value());
    EXPECT_FALSE(rien->has_value());
}

TEST_F(LectureWav, ProfondeurAutreQue16BitsRefusee) {
    ecrire_wav(chemin("bon.wav"), {1, 2}, 1, 8000);
    for (int sous_format : {SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_32}) {
        ecrire_wav(chemin("autre.wav"), {1, 2}, 1, 8000, sous_format);
        auto r = lire_wav({chemin("bon.wav"), chemin("autre.wav")});
        ASSERT_FALSE(r.has_value()) << sous_format;
        EXPECT_EQ(r.error(), "format WAV inattendu (16 bits attendus)");
    }
}

}  // namespace
}  // namespace tarvenn::suivi
