// The video ringtone of the video module: it follows the built snapshots and the once-a-second round, and
// plays through the core's ringtone player.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "audio/tonalites.h"
#include "coeur/acces_coeur.h"
#include "coeur/construction_etat.h"
#include "coeur/essai_instantane.h"
#include "visio/acces_visio.h"
#include "visio/module_visio.h"

namespace tarvenn::coeur {
namespace {

// The video ring on the manual clock: what the fake player is asked, step by step.
class SonnerieVisioTest : public InstantaneTest {
  protected:
    void offrir(const std::string& appel, std::optional<uint64_t> vue_le) {
        auto garde = visio::visios(*coeur).verrouiller();
        auto& e = *garde;
        visio::VisioEntrante v;
        v.appel = appel;
        e->entrantes.push_back(v);
        if (vue_le) e->vues_depuis[appel] = *vue_le;
    }
    // Publishes the state (the ring follows the snapshot) or, with `seconde`, runs the once-a-second round
    // only; returns the new plays as "style/volume/output" and the stops as "arrêt".
    std::vector<std::string> actualiser(bool seconde = false) {
        const auto lues = lecteur->lectures.size();
        const auto arrets = lecteur->arrets;
        if (seconde)
            coeur->modules.diffuser(*coeur, evenements::Seconde{});
        else
            publier_etat(*coeur);
        std::vector<std::string> r;
        for (auto i = lues; i < lecteur->lectures.size(); ++i) {
            const auto& l = lecteur->lectures[i];
            std::string quoi = "?";
            for (const char* motif : {"carillon", "douce", "classique"})
                for (int volume : {5, 14, 70, 100})
                    if (l.wav == audio::synthetiser_sonnerie(motif, static_cast<uint8_t>(volume), false))
                        quoi = std::string(motif) + "/" + std::to_string(volume);
            r.push_back(quoi + "/" + l.sortie.value_or("défaut"));
        }
        for (int i = arrets; i < lecteur->arrets; ++i)
            r.emplace_back("arrêt");
        return r;
    }
    using V = std::vector<std::string>;
};

TEST_F(SonnerieVisioTest, TrenteCinqSecondesDepuisLaPremiereVue) {
    EXPECT_EQ(actualiser(), V{});
    offrir("v1", 1000);
    EXPECT_EQ(actualiser(), V{"carillon/70/défaut"});
    EXPECT_EQ(actualiser(), V{});  // the same ring already plays
    horloge->avancer(34'999);
    EXPECT_EQ(actualiser(), V{});
    horloge->avancer(1);
    EXPECT_EQ(actualiser(), V{"arrêt"});
    EXPECT_EQ(actualiser(), V{});
    // A call without a first-seen instant, or seen "in the future", rings.
    offrir("v2", std::nullopt);
    EXPECT_EQ(actualiser(), V{"carillon/70/défaut"});
    (*visio::visios(*coeur).verrouiller())->entrantes.clear();
    EXPECT_EQ(actualiser(), V{"arrêt"});
    offrir("v3", 1'000'000);
    EXPECT_EQ(actualiser(), V{"carillon/70/défaut"});
}

// The account wipe stops a ring of the previous account's offered call at once.
TEST_F(SonnerieVisioTest, EffacementDuCompteArreteLaSonnerie) {
    offrir("v1", 1000);
    EXPECT_EQ(actualiser(), V{"carillon/70/défaut"});
    const auto arrets = lecteur->arrets;
    coeur->modules.diffuser(*coeur,
                            evenements::EffacementCompte{evenements::EffacementCompte::Etape::donnees});
    EXPECT_EQ(lecteur->arrets, arrets + 1);
    EXPECT_TRUE((*visio::visios(*coeur).verrouiller())->entrantes.empty());
    EXPECT_EQ(actualiser(), V{});
}

TEST_F(SonnerieVisioTest, SilenceQuandUnAppelSAfficheOuQuUneSalleEstOuverte) {
    offrir("v1", 1000);
    auto& a = nouvel_appel(Sens::entrant);
    EXPECT_EQ(actualiser(), V{});
    a.vue.phase = PhaseAppel::termine;  // an ended call still on screen does not silence it
    EXPECT_EQ(actualiser(), V{"carillon/70/défaut"});
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.appels.back().vue.phase = PhaseAppel::en_cours;
    EXPECT_EQ(actualiser(), V{"arrêt"});
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.appels.clear();
    (*visio::visios(*coeur).verrouiller())->courante = "v9";
    EXPECT_EQ(actualiser(), V{});
    (*visio::visios(*coeur).verrouiller())->courante.reset();
    EXPECT_EQ(actualiser(), V{"carillon/70/défaut"});
}

TEST_F(SonnerieVisioTest, ReglageEffectifHeuresCalmesEtSortie) {
    // Quiet hours around the manual clock's local time of day.
    const std::time_t secondes = t0_instantane / 1000;
    std::tm local{};
    ASSERT_NE(localtime_r(&secondes, &local), nullptr);
    const int minute = local.tm_hour * 60 + local.tm_min;
    auto heure = [](int m) {
        m = (m + 1440) % 1440;
        char texte[16];
        std::snprintf(texte, sizeof texte, "%02d:%02d", m / 60, m % 60);
        return std::string(texte);
    };
    offrir("v1", 1000);
    {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        e->reglages.sonnerie_motif = "douce";
        e->reglages.heures_calmes = {true, heure(minute - 1), heure(minute + 1)};
        e->reglages.peripheriques.sonnerie = "casque";
        e->haut_parleurs = {audio::PeripheriqueAudio{"enceinte", "Enceinte", true}};
    }
    // Lowered to a fifth; a ringing output that is not plugged in gives the default output.
    EXPECT_EQ(actualiser(), V{"douce/14/défaut"});
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->haut_parleurs.push_back(
        audio::PeripheriqueAudio{"casque", "Casque", false});
    EXPECT_EQ(actualiser(), V{"douce/14/casque"});
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.heures_calmes.actif = false;
    EXPECT_EQ(actualiser(), V{"douce/70/casque"});
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->reglages.volume_sonnerie = 0;
    EXPECT_EQ(actualiser(), V{"arrêt"});
}

TEST_F(SonnerieVisioTest, LecteurAbsentOuEnEchec) {
    offrir("v1", 1000);
    lecteur->disponible = false;
    EXPECT_EQ(actualiser(), V{});
    lecteur->disponible = true;
    lecteur->echec = "sortie audio indisponible (-3)";
    EXPECT_EQ(actualiser(), V{"carillon/70/défaut"});
    EXPECT_EQ(actualiser(), V{});  // a failed ring is not retried at every publication
    (*visio::visios(*coeur).verrouiller())->entrantes.clear();
    EXPECT_EQ(actualiser(), V{"arrêt"});
}

// Without any publication, the once-a-second round ends the ring when its window closes; a snapshot built
// before the one the ring last read does not take it back.
TEST_F(SonnerieVisioTest, SecondeEtRangDesInstantanes) {
    offrir("v1", 1000);
    EXPECT_EQ(actualiser(), V{"carillon/70/défaut"});
    const auto ancien = construire_etat(*coeur);
    nouvel_appel(Sens::entrant);
    EXPECT_EQ(actualiser(), V{"arrêt"});
    coeur->modules.diffuser(*coeur, evenements::InstantaneConstruit{ancien, 0});
    EXPECT_EQ(actualiser(true), V{});
    tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.appels.clear();
    EXPECT_EQ(actualiser(), V{"carillon/70/défaut"});
    horloge->avancer(35'000);
    EXPECT_EQ(actualiser(true), V{"arrêt"});
}

}  // namespace
}  // namespace tarvenn::coeur
