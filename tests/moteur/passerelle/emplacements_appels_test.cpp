// Which sound slot each call holds, read from the order of the engine's answers and events: calls created
// before, between and after the rotation's answers, calls sharing a slot, slots released and taken again, and
// which configurations play through the sound server.
#include <gtest/gtest.h>

#include "moteur/passerelle/conference_passerelle.h"
#include "moteur/passerelle/emplacements_appels.h"

namespace tarvenn::moteur::passerelle {
namespace {

TEST(EmplacementsAppels, ChaqueAppelPrendLEmplacementDuDefautAuMomentOuLeMoteurLeCree) {
    EmplacementsAppels e;
    // The first call takes slot 1; the default moves to 2.
    EXPECT_EQ(e.nouvel_appel("a"), std::optional<int>(2));
    e.sortie_lue(2);
    e.entree_lue(2);
    e.rotation_finie();
    EXPECT_EQ(e.nouvel_appel("b"), std::optional<int>(3));
    e.sortie_lue(3);
    e.entree_lue(3);
    e.rotation_finie();
    EXPECT_EQ(e.prise("a"), (std::pair{1, 1}));
    EXPECT_EQ(e.prise("b"), (std::pair{2, 2}));
    auto j = e.pour_conference();
    ASSERT_TRUE(j.has_value()) << j.error();
    EXPECT_EQ(std::pair(j->a, j->b), std::pair(1, 2));

    // The first call ends: its slot is free again and the next rotation takes it.
    EXPECT_EQ(e.fin_appel("a"), std::vector<int>{1});
    EXPECT_EQ(e.pour_conference().error(), "la conférence demande deux appels en cours");
    EXPECT_EQ(e.nouvel_appel("c"), std::optional<int>(1));
    EXPECT_EQ(e.prise("c"), (std::pair{3, 3}));
}

TEST(EmplacementsAppels, AppelsCreesPendantLaRotationNeSeJoignentPas) {
    struct Cas {
        const char* nom;
        // How many of the rotation's answers were read when the second call was first reported.
        int reponses_lues;
    };
    for (const auto& cas : {Cas{"avant la réponse du haut-parleur : même emplacement", 0},
                            Cas{"entre les deux réponses : haut-parleur et micro mêlés", 1}}) {
        SCOPED_TRACE(cas.nom);
        EmplacementsAppels e;
        ASSERT_EQ(e.nouvel_appel("a"), std::optional<int>(2));
        if (cas.reponses_lues >= 1) e.sortie_lue(2);
        // A rotation is under way: no second one is asked.
        EXPECT_EQ(e.nouvel_appel("b"), std::nullopt);
        e.sortie_lue(2);
        e.entree_lue(2);
        e.rotation_finie();
        EXPECT_EQ(e.pour_conference().error(), texte_emplacement_partage);
        // Both slots stay held until both calls end.
        EXPECT_NE(e.libre(), 1);
        e.fin_appel("b");
        e.fin_appel("a");
        EXPECT_EQ(e.libre(), 1);
    }
}

TEST(EmplacementsAppels, NumerotationPrendLEmplacementAvantLaRotationEcriteAvecElle) {
    EmplacementsAppels e;
    // A call received first.
    ASSERT_EQ(e.nouvel_appel("recu"), std::optional<int>(2));
    e.sortie_lue(2);
    e.entree_lue(2);
    e.rotation_finie();
    // Then a dial written with the next rotation: the dialled call holds the default of before.
    const int avant = e.defaut();
    EXPECT_EQ(avant, 2);
    EXPECT_EQ(e.demander_rotation(), 3);
    e.attribuer("compose", avant);
    e.sortie_lue(3);
    e.entree_lue(3);
    e.rotation_finie();
    auto j = e.pour_conference();
    ASSERT_TRUE(j.has_value()) << j.error();
    EXPECT_EQ(e.prise("compose"), (std::pair{2, 2}));
}

TEST(SonParServeur, SeulementQuandLeLecteurEtLaSourcePassentParLeServeur) {
    EXPECT_TRUE(son_par_serveur("audio_player\talsa,default\naudio_source alsa,default\n"));
    EXPECT_FALSE(son_par_serveur("audio_player aubridge,spk\naudio_source alsa,default\n"));
    EXPECT_FALSE(son_par_serveur("audio_player alsa,default\naudio_source ausine,440\n"));
    EXPECT_FALSE(son_par_serveur("audio_alert alsa,default\n"));
    // A device named for the engine itself: it opens it without slots.
    EXPECT_FALSE(son_par_serveur("audio_player alsa,pulse\naudio_source alsa,pulse\n"));
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
