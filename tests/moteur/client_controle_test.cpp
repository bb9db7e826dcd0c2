// The control client against the scripted fake engine on 127.0.0.1: tokens, batches, responses, events, and
// every way the link ends.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "execution/runtime.h"
#include "fakes/moteur/moteur_factice.h"
#include "fakes/resultat_tache.h"
#include "moteur/client_controle.h"
#include "moteur/moteur_baresip.h"
#include "moteur/trame.h"

namespace tarvenn::moteur {
namespace {

using namespace std::chrono_literals;
using fakes::RequeteRecue;

// The whole result a requester gets when the link has ended, kept here because several tests
// compare with it.
const ResultatCommande arrete = std::unexpected(std::string("moteur SIP arrêté"));

// Gives each test its own runtime and fake engine, so tokens start again at t1 and no script
// carries over. The helpers put a time limit on their waits, so a lost answer fails the test
// instead of blocking it.
class ClientControleTest : public ::testing::Test {
  protected:
    LiaisonControle relier(bool ecriture_coupee = false) {
        asio::ip::tcp::socket flux(runtime_.contexte());
        flux.connect({asio::ip::make_address("127.0.0.1"), moteur_.port()});
        if (ecriture_coupee) flux.shutdown(asio::ip::tcp::socket::shutdown_send);
        // Waits until the fake engine has taken the connection before the client starts on it.
        EXPECT_TRUE(moteur_.attendre_connexion());
        return lancer_client_controle(runtime_, std::move(flux));
    }

    static ResultatCommande reponse(const ReceptionReponse& r) {
        auto resultat = r.attendre_pour(10s);
        EXPECT_TRUE(resultat.has_value()) << "pas de réponse";
        // After a timeout this stands in for the answer, so the caller's comparison can go on
        // without reading an empty value.
        return resultat.value_or(std::unexpected(std::string("pas de réponse")));
    }

    // The events up to the first `MoteurArrete` (included), then checks that the queue ends there.
    static std::vector<EvenementMoteur> evenements_jusqu_a_l_arret(RecepteurEvenements& evenements) {
        std::vector<EvenementMoteur> vus;
        // Also stops when nothing comes for 10 s; the list then lacks MoteurArrete and the
        // caller's comparison fails.
        while (auto e = evenements.recevoir_pour(10s)) {
            vus.push_back(*e);
            if (std::holds_alternative<MoteurArrete>(*e)) break;
        }
        // Catches a second MoteurArrete or a late event, either of which would arrive within this
        // short wait or find the queue still open.
        EXPECT_FALSE(evenements.recevoir_pour(200ms).has_value());
        return vus;
    }

    execution::Runtime runtime_;
    fakes::MoteurFactice moteur_;
};

// Muet is sent as two requests, callfind to select the call and then mute, but its requester gets
// one answer, that of the last. Tokens run on across batches: t1 and t2 for Muet, t3 for the dial.
TEST_F(ClientControleTest, JetonsEtLotsDeDeuxCommandes) {
    moteur_.scripter("callfind", std::nullopt, {true, "setting current call: c1\n"});
    moteur_.scripter("mute", "yes", {true, "\ncall muted\n"});
    moteur_.scripter("dial", std::nullopt, {true, "call id: c2"});
    auto liaison = relier();
    auto muet = encoder_commande(liaison.commandes, Muet{"c1", true});
    auto compose = encoder_commande(liaison.commandes, Composer{"sip:15@h"});
    EXPECT_EQ(reponse(muet), ResultatCommande("\ncall muted\n"));
    EXPECT_EQ(reponse(compose), ResultatCommande("call id: c2"));
    EXPECT_EQ(moteur_.requetes(),
              (std::vector<RequeteRecue>{
                  {"callfind", "c1", "t1"}, {"mute", "yes", "t2"}, {"dial", "sip:15@h", "t3"}}));
}

// The refusal of callfind is the answer to the whole batch and mute is not sent, though a reply is
// scripted for it. The unsent command uses up no token: accept, in the next batch, takes t2.
TEST_F(ClientControleTest, RefusDuPremierArreteLeLot) {
    moteur_.scripter("callfind", std::nullopt, {false, "call not found (id=c9)\n"});
    moteur_.scripter("mute", "no", {true, "\ncall un-muted\n"});
    auto liaison = relier();
    EXPECT_EQ(reponse(encoder_commande(liaison.commandes, Muet{"c9", false})),
              ResultatCommande(std::unexpected(std::string("call not found (id=c9)\n"))));
    EXPECT_EQ(reponse(encoder_commande(liaison.commandes, Accepter{"c1"})), ResultatCommande(""));
    EXPECT_EQ(moteur_.requetes(),
              (std::vector<RequeteRecue>{{"callfind", "c9", "t1"}, {"accept", "c1", "t2"}}));
}

TEST_F(ClientControleTest, ReponseAuMauvaisJetonIgnoree) {
    fakes::ReponseScriptee double_reponse{true, "bon"};
    double_reponse.jeton_errone_d_abord = true;
    moteur_.scripter("hold", std::nullopt, double_reponse);
    fakes::ReponseScriptee muette;
    // No reply is scripted to come by itself, so the request stays in flight and the test supplies
    // the answers by hand.
    muette.muette = true;
    moteur_.scripter("resume", std::nullopt, muette);
    auto liaison = relier();
    EXPECT_EQ(reponse(encoder_commande(liaison.commandes, Attente{"c1", true})), ResultatCommande("bon"));
    auto reprise = encoder_commande(liaison.commandes, Attente{"c1", false});
    // The request must be in flight before the answers are injected; otherwise they would arrive
    // with nothing waiting and prove nothing.
    ASSERT_TRUE(moteur_.attendre_requetes(2));
    // Responses that answer nothing in flight, or another token, leave the request waiting.
    moteur_.injecter_brut(encoder_trame(R"({"response":true,"ok":true,"data":"x","token":"t1"})"));
    moteur_.injecter_brut(encoder_trame(R"({"response":true,"ok":true,"data":"x"})"));
    EXPECT_FALSE(reprise.attendre_pour(200ms).has_value());
    // The token matches, so this one settles the request. An "ok" that is not a boolean counts as
    // a refusal, and data that is not a string as an empty text.
    moteur_.injecter_brut(encoder_trame(R"({"response":true,"ok":"yes","data":7,"token":"t2"})"));
    EXPECT_EQ(reponse(reprise), ResultatCommande(std::unexpected(std::string())));
}

TEST_F(ClientControleTest, EvenementsDansLOrdreMemeOctetParOctet) {
    auto liaison = relier();
    moteur_.octet_par_octet(true);
    // Frames are written as length, colon, payload, comma. These three are well formed but hold no
    // event (an empty payload, an array, text that is not JSON), and the link must survive them.
    moteur_.injecter_brut("0:,");
    moteur_.injecter_brut("2:[],");
    moteur_.injecter_brut("3:abc,");
    moteur_.injecter_evenement({{"event", true},
                                {"type", "CALL_INCOMING"},
                                {"id", "c1"},
                                {"peeruri", "sip:1@h"},
                                {"accountaor", "sip:a@h"},
                                {"peerdisplayname", "Cabinet Test"}});
    // This type gives no event: the second one received below is already the CALL_CLOSED.
    moteur_.injecter_evenement({{"event", true}, {"type", "CALL_DTMF_START"}, {"id", "c1"}});
    // "event" is accepted as the string "true" as well as the boolean.
    moteur_.injecter_evenement({{"event", "true"}, {"type", "CALL_CLOSED"}, {"id", "c1"}, {"param", "x"}});
    auto premier = liaison.evenements.recevoir_pour(10s);
    auto second = liaison.evenements.recevoir_pour(10s);
    EXPECT_EQ(premier, EvenementMoteur(AppelRecuSurCompte{"c1", "sip:1@h", "sip:a@h", "Cabinet Test"}));
    EXPECT_EQ(second, EvenementMoteur(AppelTermine{"c1", "x"}));
    // A batch with no command is answered at once.
    EXPECT_EQ(reponse(envoyer_lot(liaison.commandes, {})), ResultatCommande(""));
}

// The ways a link can end, one per run of the test below; the switch there brings each of them
// about.
enum class Fin { fin_de_donnees, trame_trop_longue, deux_points_absents, virgule_absente, liberation };

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FinDeLiaisonTest : public ClientControleTest, public ::testing::WithParamInterface<Fin> {};

// Whatever ends the link, the request in flight and every pending one are answered once with "moteur SIP
// arrêté", `MoteurArrete` comes once, and later requests fail at once.
TEST_P(FinDeLiaisonTest, ChaqueDemandeurRecoitUneReponse) {
    fakes::ReponseScriptee muette;
    muette.muette = true;
    moteur_.scripter("dial", std::nullopt, muette);
    auto liaison = relier();
    auto en_vol = encoder_commande(liaison.commandes, Composer{"sip:1@h"});
    // Once the dial has reached the engine it is the request in flight, and the next one has to
    // wait in the queue. Both situations are needed for the checks at the end.
    ASSERT_TRUE(moteur_.attendre_requetes(1));
    auto en_attente = encoder_commande(liaison.commandes, Dtmf{"c1", "1"});
    moteur_.injecter_evenement({{"event", true}, {"type", "CALL_RINGING"}, {"id", "c1"}});
    // Taking this event now shows that events still pass while a request is in flight, and leaves
    // MoteurArrete as the only one expected later.
    ASSERT_EQ(liaison.evenements.recevoir_pour(10s), EvenementMoteur(AppelSonne{"c1"}));
    switch (GetParam()) {
        case Fin::fin_de_donnees:
            moteur_.fermer_connexion();
            break;
        case Fin::trame_trop_longue:
            // Announces 1048577 bytes, which is 2^20 + 1, and sends no payload: the length alone
            // must end the link.
            moteur_.injecter_brut("1048577:");
            break;
        // Eleven digits without a colon are refused as a length; the client does not go on waiting
        // for the colon.
        case Fin::deux_points_absents:
            // One write: the event cut from the same read is discarded with the bad frame.
            moteur_.injecter_brut(encoder_trame(R"({"event":true,"type":"CALL_CLOSED","id":"c1"})") +
                                  "12345678901");
            break;
        case Fin::virgule_absente:
            // The payload is exactly 45 bytes long, so the byte after it should be a comma and is
            // a semicolon. The event is complete but must not be delivered.
            moteur_.injecter_brut(R"(45:{"event":true,"type":"CALL_CLOSED","id":"c1"};)");
            break;
        case Fin::liberation: {
            // The engine interface holds the last sending end; releasing it ends the link.
            MoteurBaresip interface(std::move(liaison.commandes), std::nullopt, std::nullopt);
            // Leaves an empty sender in the link, which valide() reports below. The last real one
            // goes with interface at the end of this block.
            liaison.commandes = EmetteurCommandes();
            break;
        }
    }
    EXPECT_EQ(reponse(en_vol), arrete);
    EXPECT_EQ(reponse(en_attente), arrete);
    // The events sent with the bad frames must not show up here, only the stop.
    EXPECT_EQ(evenements_jusqu_a_l_arret(liaison.evenements), std::vector<EvenementMoteur>{MoteurArrete{}});
    EXPECT_TRUE(liaison.evenements.fini());
    // After a release there is no sender left to ask with; in the other cases the sender outlives
    // the link and its request must be refused.
    if (liaison.commandes.valide()) {
        EXPECT_EQ(encoder_commande(liaison.commandes, Conference{}).resultat(), arrete);
    }
    EXPECT_TRUE(moteur_.attendre_deconnexion());
}

INSTANTIATE_TEST_SUITE_P(Causes, FinDeLiaisonTest,
                         ::testing::Values(Fin::fin_de_donnees, Fin::trame_trop_longue,
                                           Fin::deux_points_absents, Fin::virgule_absente, Fin::liberation));

// Builds the link by hand, since relier starts the client at once and the requests have to be
// queued first.
TEST_F(ClientControleTest, EchecDEcritureDonneDeconnecte) {
    asio::ip::tcp::socket flux(runtime_.contexte());
    flux.connect({asio::ip::make_address("127.0.0.1"), moteur_.port()});
    ASSERT_TRUE(moteur_.attendre_connexion());
    // Only the sending side is closed: the client can still read, so the end of the link comes
    // from the write.
    flux.shutdown(asio::ip::tcp::socket::shutdown_send);
    // Both requests wait in the queue before the client starts: the first write is the one that fails.
    auto [commandes, recepteur_commandes] = creer_canal<LotCommandes>();
    auto [emetteur_evenements, evenements] = creer_canal<EvenementMoteur>();
    auto premiere = encoder_commande(commandes, Composer{"sip:1@h"});
    auto seconde = encoder_commande(commandes, Composer{"sip:2@h"});
    runtime_.lancer(
        client_controle(std::move(flux), std::move(recepteur_commandes), std::move(emetteur_evenements)));
    // The request whose write failed is told of the disconnection; the one still queued gets the
    // general stop text.
    EXPECT_EQ(reponse(premiere), ResultatCommande(std::unexpected(std::string("moteur SIP déconnecté"))));
    EXPECT_EQ(reponse(seconde), arrete);
    EXPECT_EQ(evenements_jusqu_a_l_arret(evenements), std::vector<EvenementMoteur>{MoteurArrete{}});
    EXPECT_TRUE(moteur_.requetes().empty());
}

// The engine interface is given neither of its optional parts. The supervision calls then return
// at once with fixed values and send nothing, which the count of two requests at the end confirms.
TEST_F(ClientControleTest, EmplacementsDeSupervisionDuMoteur) {
    auto liaison = relier();
    MoteurBaresip moteur(liaison.commandes, std::nullopt, std::nullopt);
    EXPECT_TRUE(moteur.refaire_connexions("192.0.2.1"));
    EXPECT_FALSE(moteur.garder_appel_qui_sonne(std::nullopt));
    EXPECT_FALSE(moteur.sonder_flux_sip("sip:a@h", "sip:a@h;transport=tcp"));
    EXPECT_EQ(moteur.etat_sonde_reseau(), 0);
    EXPECT_FALSE(moteur.reinscrire_connexions_neuves("eth0"));
    // A coroutine awaits its reply the same way.
    auto futur = fakes::lancer_futur(runtime_, moteur.envoyer_commande(NePasDeranger{true}).attendre());
    // Two layers of result: the outer one says whether the task ended normally, the inner one is
    // the engine's answer.
    EXPECT_EQ(fakes::obtenir(futur), (std::expected<ResultatCommande, std::string>(ResultatCommande(""))));
    // Without a process, stopping only asks the engine to quit, once on a link: nothing more is written after
    // the stop, a request asked after it fails at once.
    moteur.arreter_moteur();
    // A second stop on the same link must not write a second quit.
    moteur.arreter_moteur_avant(10ms);
    ASSERT_TRUE(moteur_.attendre_requetes(2));
    // t1 went to the NePasDeranger above, so quit is the second request and has t2.
    EXPECT_EQ(moteur_.requetes()[1], (RequeteRecue{"quit", "", "t2"}));
    EXPECT_EQ(moteur.envoyer_commande(NePasDeranger{false}).attendre_pour(5s),
              ResultatCommande(std::unexpected(std::string(texte_moteur_arrete))));
    // Still two: neither the repeated stop nor the refused request reached the engine.
    EXPECT_EQ(moteur_.requetes().size(), 2u);
}

}  // namespace
}  // namespace tarvenn::moteur
