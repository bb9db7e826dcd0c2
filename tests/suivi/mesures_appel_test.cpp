// What one reading of the engine's statistics does to a call's silence mark, measures and quality.
#include <gtest/gtest.h>

#include "suivi/mesures_appel.h"

namespace tarvenn::suivi {
namespace {

using coeur::QualiteAppel;

TEST(DiagnosticAudio, PourcentageDePerte) {
    // The percentage is rounded to one decimal and capped at 100: 1 lost of 3 is 33.33, given as
    // 33.3; 1 of 2000 is 0.05, given as 0.1; 30 of 10 would be 300, given as 100.
    const std::pair<std::pair<double, double>, double> cas[] = {
        {{6, 10}, 60.0}, {{1, 3}, 33.3}, {{2, 3}, 66.7}, {{1, 8}, 12.5}, {{1, 2000}, 0.1}, {{30, 10}, 100.0}};
    for (const auto& [entree, attendu] : cas)
        EXPECT_DOUBLE_EQ(pourcentage_perte(entree.first, entree.second), attendu);
}

class Releve : public ::testing::Test {
  protected:
    // Each test starts from this baseline reading at 1000 ms, with 100 packets received, and later
    // readings are judged by the difference from it.
    Releve() {
        appel.vue.phase = coeur::PhaseAppel::en_cours;
        appliquer_releve(appel, {0, 5, 50, 100, std::nullopt}, 1000);
    }
    coeur::Appel appel;
};

TEST_F(Releve, PremierReleveNeDonneQueLeDebutDuSilence) {
    EXPECT_EQ(appel.silence_depuis, 1000);
    EXPECT_EQ(appel.dernier_releve_rtp, 1000);
    EXPECT_FALSE(appel.vue.mesures);
    // No new packet: the silence mark stays, nothing is measured.
    appliquer_releve(appel, {0, 12, 80, 100, std::nullopt}, 4000);
    EXPECT_EQ(appel.silence_depuis, 1000);
    EXPECT_EQ(appel.dernier_releve_rtp, 4000);
    EXPECT_FALSE(appel.vue.mesures);
}

TEST_F(Releve, QualiteSelonPerteGigueEtAllerRetour) {
    struct Cas {
        moteur::ReleveAudio releve;
        double perte;
        double rtt;
        QualiteAppel qualite;
    };
    // Loss is taken since the baseline of 100 received: 147 received and 3 lost make 3 of 50, so 6
    // %, and 149 with 1 lost makes 1 of 50, so 2 %. One bad value is enough to lower the quality,
    // as the 500 ms round trip shows with no loss and low jitter.
    const Cas cas[] = {
        {{0, 12, 80, 150, std::nullopt}, 0, 80, QualiteAppel::bonne},
        {{0, 12, 500, 150, std::nullopt}, 0, 500, QualiteAppel::mauvaise},
        {{0, 40, 80, 150, std::nullopt}, 0, 80, QualiteAppel::moyenne},
        {{0, 60, 80, 150, std::nullopt}, 0, 80, QualiteAppel::mauvaise},
        {{3, 12, 80, 147, std::nullopt}, 6.0, 80, QualiteAppel::mauvaise},
        {{1, 12, 80, 149, std::nullopt}, 2.0, 80, QualiteAppel::moyenne},
        // No round trip in the text: the previous one is kept (none yet: 0).
        {{0, 12, 0, 150, std::nullopt}, 0, 0, QualiteAppel::bonne},
    };
    for (const auto& k : cas) {
        // A fresh copy keeps the baseline at 100 packets for every case; on a shared call, a
        // second reading of 150 would bring no new packet.
        auto a = appel;
        appliquer_releve(a, k.releve, 4000);
        ASSERT_TRUE(a.vue.mesures);
        EXPECT_DOUBLE_EQ(a.vue.mesures->perte, k.perte);
        EXPECT_DOUBLE_EQ(a.vue.mesures->gigue, k.releve.jitter);
        EXPECT_DOUBLE_EQ(a.vue.mesures->rtt, k.rtt);
        EXPECT_EQ(a.vue.qualite, k.qualite);
        EXPECT_EQ(a.silence_depuis, k.releve.recus > 100 ? 4000 : 1000);
    }
    auto a = appel;
    a.vue.mesures = coeur::MesuresAppel{0, 1, 120};
    appliquer_releve(a, {0, 12, 0, 150, std::nullopt}, 4000);
    EXPECT_DOUBLE_EQ(a.vue.mesures->rtt, 120);
}

TEST_F(Releve, NumerosDeSequenceQuiRebouclent) {
    // The sequence number wraps after 65535, so going from 65530 to 4 is 10 packets. The loss is
    // then 4 of 10, although the reading itself reports 0 lost.
    appel.releve_rtp->seq_put = 65530;
    appliquer_releve(appel, {0, 12, 80, 106, 4}, 4000);  // 10 expected, 6 received
    ASSERT_TRUE(appel.vue.mesures);
    EXPECT_DOUBLE_EQ(appel.vue.mesures->perte, 40.0);
}

TEST_F(Releve, MesuresRtcpRecentesGardees) {
    appel.vue.mesures = coeur::MesuresAppel{1, 2, 3};
    appel.dernieres_mesures = 0;
    // At 5999 ms the earlier measures are less than 6 s old and stay, but the 50 new packets still
    // move the silence mark. At 6000 ms the reading replaces them.
    appliquer_releve(appel, {0, 50, 900, 150, std::nullopt}, 5999);
    EXPECT_EQ(appel.vue.mesures, (coeur::MesuresAppel{1, 2, 3}));
    EXPECT_EQ(appel.silence_depuis, 5999);
    appliquer_releve(appel, {0, 50, 900, 200, std::nullopt}, 6000);
    EXPECT_EQ(appel.vue.mesures, (coeur::MesuresAppel{0, 50, 900}));
}

}  // namespace
}  // namespace tarvenn::suivi
