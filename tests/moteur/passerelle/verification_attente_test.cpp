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
// side gone, once its check went unanswered for the whole of its bound (longer than a hold's or a resume's).
TEST_F(RelaisReinviteTest, AppelTenuVerifieSurLeFilFinitQuandPlusPersonneNeRepond) {
    ASSERT_TRUE(envoyer(Attente{"c1", true}).has_value());
    const auto apres_attente = reinvites_.load();
    ASSERT_TRUE(essai::attendre_que([&] { return reinvites_ >= apres_attente + 2; }, 5s))
        << "l'appel tenu n'est pas vérifié";
    EXPECT_FALSE(evenements_.recevoir_pour(100ms).has_value());
    muet_distant_ = true;
    const auto avant = reinvites_.load();
    ASSERT_TRUE(essai::attendre_que([&] { return reinvites_ > avant; }, 5s)) << "l'appel tenu n'est pas vérifié";
    const auto envoi = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(fin_sans_correspondant());
    EXPECT_GE(std::chrono::steady_clock::now() - envoi, tolerance_tenu_ - 50ms)
        << "l'appel tenu finit avant la fin de l'attente de sa vérification";
}

// The other side of a held call is out of reach for a while: the check's answer comes after a hold's bound,
// and the call stays; the checks go on, one at a time, each a while after the previous one's answer.
class RelaisVerificationTardiveTest : public RelaisReinviteTest {
  protected:
    RelaisVerificationTardiveTest() {
        reponse_reinvite_ = 1s;
        tolerance_tenu_ = 5s;
    }
};

TEST_F(RelaisVerificationTardiveTest, ReponseTardiveALaVerificationGardeLAppel) {
    ASSERT_TRUE(envoyer(Attente{"c1", true}).has_value());
    muet_distant_ = true;
    const auto apres_attente = reinvites_.load();
    ASSERT_TRUE(essai::attendre_que([&] { return reinvites_ > apres_attente; }, 5s))
        << "l'appel tenu n'est pas vérifié";
    const auto cseq = cseq_.load();
    // Unanswered well past a hold's bound: nothing more goes out, and the call stays.
    EXPECT_FALSE(evenements_.recevoir_pour(reponse_reinvite_ * 3).has_value()) << "appel tenu terminé";
    EXPECT_EQ(reinvites_, apres_attente + 1) << "une seconde vérification part avant la réponse à la première";
    muet_distant_ = false;
    verification_sans_reponse_ = false;
    lire(message("SIP/2.0 200 OK", "c1", "nous", "eux", std::to_string(cseq) + " INVITE", sdp("a=recvonly")));
    ASSERT_TRUE(essai::attendre_que([&] { return reinvites_ >= apres_attente + 3; }, 5s))
        << "l'appel tenu n'est plus vérifié après la réponse tardive";
    EXPECT_FALSE(evenements_.recevoir_pour(tolerance_tenu_).has_value()) << "appel tenu terminé";
}

// The other side of a held call vanished: the check of the held call waits for its answer, and what the
// program asks meanwhile is done at once, before that wait's bound: its end reaches the program before the
// held call's.
class RelaisVerificationEnSuspensTest : public RelaisReinviteTest {
  protected:
    RelaisVerificationEnSuspensTest() {
        reponse_reinvite_ = 2s;
        tolerance_tenu_ = 4s;
    }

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
    EXPECT_FALSE(evenements_.recevoir_pour(tolerance_tenu_ + 500ms).has_value());
    EXPECT_EQ(recues(debut), Paires{});
}

// The engine gives up on the check nobody answers and ends the held call itself ("408 Request Timeout"): the
// program hears of the other side gone; the same end of a call with no check under way is passed on as it is.
TEST_F(RelaisVerificationEnSuspensTest, FinDuMoteurApresLaVerificationSansReponse) {
    ASSERT_NO_FATAL_FAILURE(verification_en_suspens());
    struct Cas {
        std::string appel, sens, attendu;
    };
    for (const auto& [appel, sens, attendu] : {Cas{"e2", "incoming", "408 Request Timeout"},
                                               Cas{"c1", "outgoing", std::string(raison_correspondant_perdu)}}) {
        moteur_.injecter_evenement({{"event", true},
                                    {"type", "CALL_CLOSED"},
                                    {"class", "call"},
                                    {"direction", sens},
                                    {"peeruri", "sip:uas1@h"},
                                    {"id", appel},
                                    {"param", "408 Request Timeout"}});
        auto e = evenement();
        ASSERT_TRUE(e.has_value()) << appel;
        EXPECT_EQ(*e, EvenementMoteur(AppelTermine{appel, attendu}));
    }
    EXPECT_FALSE(evenements_.recevoir_pour(tolerance_tenu_ + 500ms).has_value());
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
