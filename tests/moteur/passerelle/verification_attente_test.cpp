// The held call's check through the relay and the engine 1.0's rules, against the scripted fake engine and a
// SIP trace fed by the test: how often a held call is checked, when it ends as the other side gone, and what
// the program asks meanwhile.
#include <gtest/gtest.h>

#include "moteur/fermeture_appel.h"
#include "relais_essai.h"

namespace tarvenn::moteur::passerelle {
namespace {

using namespace test;

// A held call is checked with a re-INVITE every while: answered, it stays; unanswered, it ends as the other
// side gone.
TEST_F(RelaisReinviteTest, AppelTenuVerifieSurLeFilFinitQuandPlusPersonneNeRepond) {
    ASSERT_TRUE(envoyer(Attente{"c1", true}).has_value());
    const auto apres_attente = reinvites_.load();
    ASSERT_TRUE(essai::attendre_que([&] { return reinvites_ >= apres_attente + 2; }, 5s))
        << "l'appel tenu n'est pas vérifié";
    EXPECT_FALSE(evenements_.recevoir_pour(100ms).has_value());
    muet_distant_ = true;
    ASSERT_NO_FATAL_FAILURE(fin_sans_correspondant());
}

// The other side of a held call vanished: the check of the held call waits for its answer, and what the
// program asks meanwhile is done at once, before that wait's bound: its end reaches the program before the
// held call's.
class RelaisVerificationEnSuspensTest : public RelaisReinviteTest {
  protected:
    RelaisVerificationEnSuspensTest() { reponse_reinvite_ = 2s; }

    // c1 held, e2 ringing, and a check of c1 under way that nothing will answer.
    void verification_en_suspens() {
        ASSERT_TRUE(envoyer(Attente{"c1", true}).has_value());
        ASSERT_NO_FATAL_FAILURE(appel_recu_e2());
        const auto apres_attente = reinvites_.load();
        muet_distant_ = true;
        ASSERT_TRUE(essai::attendre_que([&] { return reinvites_ > apres_attente; }, 5s))
            << "l'appel tenu n'est pas vérifié";
    }
};

// Another call hung up: done at once; the held call still ends as the other side gone.
TEST_F(RelaisVerificationEnSuspensTest, AutreAppelRaccrocheSansAttendre) {
    ASSERT_NO_FATAL_FAILURE(verification_en_suspens());
    ASSERT_TRUE(envoyer(Raccrocher{"e2"}).has_value());
    auto e = evenement();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, EvenementMoteur(AppelTermine{"e2", std::string(raison_fin_par_nous)}))
        << "le raccrochage attend la vérification de l'appel tenu";
    ASSERT_NO_FATAL_FAILURE(fin_sans_correspondant());
}

// The held call resumed: the engine holds its resume back behind the check, which nothing answers either; the
// resume fails as the other side gone, and the call ends once.
TEST_F(RelaisVerificationEnSuspensTest, RepriseDerriereLaVerificationFinitSansCorrespondant) {
    ASSERT_NO_FATAL_FAILURE(verification_en_suspens());
    const auto r = envoyer(Attente{"c1", false});
    ASSERT_FALSE(r.has_value()) << "reprise sans réponse du fil répondue comme faite";
    EXPECT_EQ(r.error(), raison_correspondant_perdu);
    ASSERT_NO_FATAL_FAILURE(fin_sans_correspondant());
    const auto debut = moteur_.requetes().size();
    EXPECT_FALSE(evenements_.recevoir_pour(500ms).has_value());
    EXPECT_EQ(recues(debut), Paires{});
}

// The held call itself hung up: done at once, and its check, once over, leaves nothing more to do.
TEST_F(RelaisVerificationEnSuspensTest, AppelTenuRaccrocheSansAttendre) {
    ASSERT_NO_FATAL_FAILURE(verification_en_suspens());
    ASSERT_TRUE(envoyer(Raccrocher{"c1"}).has_value());
    auto e = evenement();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, EvenementMoteur(AppelTermine{"c1", std::string(raison_fin_par_nous)}))
        << "le raccrochage attend la vérification de l'appel tenu";
    const auto debut = moteur_.requetes().size();
    EXPECT_FALSE(evenements_.recevoir_pour(reponse_reinvite_ + 500ms).has_value());
    EXPECT_EQ(recues(debut), Paires{});
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
