// The gateway's relay in-process: the program's own control client on one side, the scripted fake engine
// playing the engine 1.0 on the other. The wire alone with rules of its own; then with the engine 1.0's
// rules: what each request becomes on the engine's link, the events added, the TLS check of an account's
// server, and how either side's end reaches the other.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "execution/runtime.h"
#include "fakes/attente.h"
#include "fakes/certificats_factices.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/moteur/moteur_factice.h"
#include "fakes/resultat_tache.h"
#include "moteur/client_controle.h"
#include "moteur/fermeture_appel.h"
#include "moteur/passerelle/regles_moteur10.h"
#include "moteur/passerelle/relais.h"
#include "moteur/passerelle/trace_sip.h"
#include "moteur/processus_moteur.h"
#include "outils_passerelle.h"
#include "relais_essai.h"

namespace tarvenn::moteur::passerelle {
namespace {

using namespace test;

// Rules of a made-up engine: "double <x>" asks the engine "un <x>" and "deux <x>" in one batch and answers
// with both answers ("!" before a failure); every event of the engine goes to the program as it came. What
// the wire asked of them is noted in order.
class ReglesFactices final : public ReglesRelais {
  public:
    struct Journal {
        std::mutex verrou;
        std::vector<std::string> lignes;
    };

    ReglesFactices(FilRelais& fil, std::shared_ptr<Journal> journal)
        : fil_(fil), journal_(std::move(journal)) {}

    void demarrer() override { noter("demarrer"); }
    void requete_lue(const std::string& commande, const std::string& params) override {
        noter("lue " + commande + " " + params);
    }
    asio::awaitable<ResultatCommande> traiter(const std::string& commande,
                                              const std::string& params) override {
        noter("traiter " + commande + " " + params);
        if (commande != "double") co_return std::unexpected("mot inconnu : " + commande);
        std::vector<RequeteLot> lot;
        lot.push_back(RequeteLot{"un", params});
        lot.push_back(RequeteLot{"deux", params});
        auto reponses = co_await fil_.demander_lot(std::move(lot));
        std::string texte;
        for (const auto& r : reponses)
            texte += (texte.empty() ? "" : "+") + (r ? *r : "!" + r.error());
        co_return texte;
    }
    void evenement(const nlohmann::json& objet, const std::string& charge) override {
        noter("evenement " + objet.value("type", ""));
        fil_.dire_au_programme(charge);
    }
    void observer(const ObservationSip&) override {}

  private:
    void noter(std::string ligne) {
        std::lock_guard verrou(journal_->verrou);
        journal_->lignes.push_back(std::move(ligne));
    }

    FilRelais& fil_;
    std::shared_ptr<Journal> journal_;
};

// The wire knows the rules it is handed, nothing of the engine 1.0: it matches the answers of a batch to
// their requests, passes the engine's events to the rules and what the rules say to the program, and fails
// what is still asked of an engine whose link ended.
TEST_F(RelaisTest, FilAvecDAutresRegles) {
    auto journal = std::make_shared<ReglesFactices::Journal>();
    moteur_.scripter("un", std::nullopt, {true, "1"});
    moteur_.scripter("deux", std::nullopt, {false, "non"});
    demarrer({}, [journal](FilRelais& fil) { return std::make_unique<ReglesFactices>(fil, journal); });

    EXPECT_EQ(envoyer_lot(commandes_, {{"double", "7"}}).attendre_pour(5s),
              ResultatCommande(std::string("1+!non")));
    EXPECT_EQ(recues(), (Paires{{"un", "7"}, {"deux", "7"}}));
    EXPECT_EQ(envoyer_lot(commandes_, {{"hold", "c1"}}).attendre_pour(5s),
              ResultatCommande(std::unexpected(std::string("mot inconnu : hold"))));
    EXPECT_EQ(recues().size(), 2u);

    moteur_.injecter_evenement({{"event", true}, {"type", "CALL_RINGING"}, {"class", "call"}, {"id", "c1"}});
    EXPECT_EQ(evenement(), std::optional<EvenementMoteur>(AppelSonne{"c1"}));

    // The engine's link ends while both wait for their answers.
    moteur_.scripter("un", std::nullopt, {true, "", std::chrono::milliseconds(0), true});
    moteur_.scripter("deux", std::nullopt, {true, "", std::chrono::milliseconds(0), true});
    auto en_vol = envoyer_lot(commandes_, {{"double", "8"}});
    ASSERT_TRUE(moteur_.attendre_requetes(4));
    moteur_.fermer_connexion();
    EXPECT_EQ(en_vol.attendre_pour(5s),
              ResultatCommande(std::string("!moteur SIP arrêté+!moteur SIP arrêté")));
    EXPECT_EQ(evenement(), std::optional<EvenementMoteur>(MoteurArrete{}));
    EXPECT_EQ(fakes::obtenir(fin_).value_or(FinRelais::client), FinRelais::moteur);

    std::lock_guard verrou(journal->verrou);
    EXPECT_EQ(journal->lignes,
              (std::vector<std::string>{"demarrer", "lue double 7", "traiter double 7", "lue hold c1",
                                        "traiter hold c1", "evenement CALL_RINGING", "lue double 8",
                                        "traiter double 8"}));
}

TEST_F(RelaisTest, CommandesDAppelPrecedeesDeLaSelectionDeLAppel) {
    moteur_.scripter("callfind", "c9", {true, "call not found (id=c9)\n"});
    moteur_.scripter("mute", std::nullopt, {true, "\ncall un-muted\n"});
    demarrer();
    struct Cas {
        CommandeMoteur commande;
        Paires attendues;
    };
    const std::vector<Cas> cas = {
        {Accepter{"c1"}, {{"callfind", "c1"}, {"accept", ""}}},
        {RefuserOccupe{"c1"}, {{"callfind", "c1"}, {"hangup", ""}}},
        {RaccrocherRemplace{"c1"}, {{"callfind", "c1"}, {"hangup", ""}}},
        {Attente{"c1", true}, {{"callfind", "c1"}, {"hold", ""}}},
        {Attente{"c1", false}, {{"callfind", "c1"}, {"resume", ""}}},
        // The batch's own "callfind", then the call selected again right before the command.
        {Dtmf{"c1", "12#"}, {{"callfind", "c1"}, {"callfind", "c1"}, {"sndcode", "12#"}}},
        // "mute" toggles there: the state reached ("un-muted") is not the one asked, so once more.
        {Muet{"c1", true}, {{"callfind", "c1"}, {"callfind", "c1"}, {"mute", ""}, {"mute", ""}}},
        {Muet{"c1", false}, {{"callfind", "c1"}, {"callfind", "c1"}, {"mute", ""}}},
        // A call the engine does not know is refused, and nothing acts on the current call.
        {Raccrocher{"c9"}, {{"callfind", "c9"}}},
        {Transferer{"c9", "sip:2@h"}, {{"callfind", "c9"}}},
    };
    for (const auto& c : cas) {
        auto avant = moteur_.requetes().size();
        auto r = envoyer(c.commande);
        EXPECT_EQ(recues(avant), c.attendues) << c.commande.index();
        EXPECT_EQ(r.has_value(), c.attendues.size() > 1) << c.commande.index();
    }
    EXPECT_EQ(envoyer(Raccrocher{"c9"}),
              ResultatCommande(std::unexpected(std::string("call not found (id=c9)\n"))));
}

TEST_F(RelaisTest, ComposerDepuisLeCompteDuDomaine) {
    moteur_.scripter("uadelall", std::nullopt, {false, "command not found (uadelall)\n"});
    demarrer();
    // No account yet: nothing is dialled from a current account that may be gone.
    EXPECT_FALSE(envoyer(Composer{"sip:15@pbx.example"}).has_value());
    ASSERT_TRUE(
        envoyer(AjouterCompte{"<sip:p-12@pbx.example;transport=tcp>;auth_pass=x;regint=30"}).has_value());
    ASSERT_TRUE(envoyer(AjouterCompte{"<sip:alice@centrex.example;transport=udp>;auth_pass=y;regint=600"})
                    .has_value());
    auto avant = moteur_.requetes().size();
    EXPECT_TRUE(envoyer(Composer{"sip:101@pbx.example"}).has_value());
    EXPECT_TRUE(envoyer(Composer{"sip:0611223344@centrex.example"}).has_value());
    EXPECT_EQ(recues(avant), (Paires{{"uafind", "sip:p-12@pbx.example"},
                                     {"dial", "sip:101@pbx.example"},
                                     {"uafind", "sip:alice@centrex.example"},
                                     {"dial", "sip:0611223344@centrex.example"}}));
    // Removing an account leaves another one current.
    avant = moteur_.requetes().size();
    EXPECT_TRUE(envoyer(RetirerCompte{"sip:p-12@pbx.example;transport=tcp"}).has_value());
    EXPECT_EQ(recues(avant),
              (Paires{{"uadel", "sip:p-12@pbx.example"}, {"uafind", "sip:alice@centrex.example"}}));
    // What that engine lacks: answered here, or its own refusal passed on. It cannot join calls: the
    // conference is refused in French without asking it.
    avant = moteur_.requetes().size();
    EXPECT_EQ(envoyer(NePasDeranger{true}), ResultatCommande(""));
    EXPECT_EQ(envoyer(Renvoi{"sip:3@h"}), ResultatCommande(""));
    EXPECT_EQ(envoyer(Conference{}),
              ResultatCommande(std::unexpected(std::string(texte_conference_impossible))));
    EXPECT_EQ(envoyer(RetirerTousComptes{}),
              ResultatCommande(std::unexpected(std::string("command not found (uadelall)\n"))));
    EXPECT_EQ(recues(avant), (Paires{{"uadelall", ""}}));
}

TEST_F(RelaisTest, PeripheriqueInconnuEstUnEchec) {
    moteur_.scripter("ausrc", std::nullopt, {true, "no such audio-source: pulse\n"});
    moteur_.scripter("auplay", std::nullopt, {true, "failed to set audio-player (No such device)\n"});
    demarrer();
    EXPECT_EQ(envoyer(ChoisirMicro{"micro"}),
              ResultatCommande(std::unexpected(std::string("no such audio-source: pulse\n"))));
    EXPECT_FALSE(envoyer(ChoisirHautParleur{"hp"}).has_value());
}

TEST_F(RelaisTest, AppelSortantAnnonceEtAppelPerduApresTransfertEchoue) {
    moteur_.scripter("callfind", "c1", {true, "call not found (id=c1)\n"});
    demarrer();
    using nlohmann::json;
    // The first event of a dial carries no id: nothing is announced for it.
    moteur_.injecter_evenement(
        {{"event", true}, {"type", "CALL_LOCAL_SDP"}, {"direction", "outgoing"}, {"param", "offer"}});
    for (auto type : {"CALL_RINGING", "CALL_ESTABLISHED"}) {
        moteur_.injecter_evenement({{"event", true},
                                    {"type", type},
                                    {"accountaor", "sip:alice@127.0.0.1"},
                                    {"direction", "outgoing"},
                                    {"peeruri", "sip:uas1@127.0.0.1"},
                                    {"id", "c1"}});
    }
    moteur_.injecter_evenement({{"event", true},
                                {"type", "CALL_INCOMING"},
                                {"accountaor", "sip:alice@127.0.0.1"},
                                {"direction", "incoming"},
                                {"peeruri", "sip:06@127.0.0.1"},
                                {"id", "e1"}});
    moteur_.injecter_evenement({{"event", true},
                                {"type", "TRANSFER_FAILED"},
                                {"direction", "outgoing"},
                                {"id", "c1"},
                                {"param", "486"}});
    std::vector<EvenementMoteur> attendus = {
        AppelSortant{"c1", "sip:uas1@127.0.0.1"},
        AppelSonne{"c1"},
        AppelEtabli{"c1"},
        AppelRecuSurCompte{"e1", "sip:06@127.0.0.1", "sip:alice@127.0.0.1", std::nullopt},
        // The engine dropped the call without closing it: the gateway closes it, and the failure is not
        // passed on as one that leaves the call to the program.
        AppelTermine{"c1", "refer failed, call dropped: 486"},
    };
    for (const auto& attendu : attendus) {
        auto e = evenement();
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(*e, attendu) << e->index();
    }
    EXPECT_FALSE(evenements_.recevoir_pour(300ms).has_value());
}

// A failed transfer whose call the engine kept is passed on as such; nothing closes the call.
TEST_F(RelaisTest, TransfertEchoueAppelGardeTransmis) {
    moteur_.scripter("callfind", "c1", {true, "setting current call: c1\n"});
    demarrer();
    moteur_.injecter_evenement({{"event", true},
                                {"type", "TRANSFER_FAILED"},
                                {"direction", "outgoing"},
                                {"id", "c1"},
                                {"param", "486"}});
    auto annonce = evenement();
    ASSERT_TRUE(annonce.has_value());
    EXPECT_TRUE(std::holds_alternative<AppelSortant>(*annonce));
    auto e = evenement();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, EvenementMoteur(TransfertEchoue{"c1", "486"}));
    EXPECT_FALSE(evenements_.recevoir_pour(700ms).has_value());
}

// The held call's transfer to the person of its answered consultation names the consultation's dialog, with
// the tags the engine's trace shows; to anyone else it stays a plain transfer. The dial that made the
// consultation is sent without the account's own transport.
TEST_F(RelaisTest, TransfertDeLAppelTenuRemplaceSaConsultation) {
    auto trace = std::make_shared<TraceSip>();
    ParametresRelais parametres;
    parametres.trace = trace;
    demarrer(parametres);
    using nlohmann::json;
    ASSERT_TRUE(envoyer(AjouterCompte{"<sip:p-12@pbx.example;transport=tcp>;auth_pass=x;regint=30"}));
    auto evenement_appel = [&](const char* type, const char* id, const char* distant) {
        moteur_.injecter_evenement(
            {{"event", true}, {"type", type}, {"direction", "outgoing"}, {"peeruri", distant}, {"id", id}});
    };
    evenement_appel("CALL_ESTABLISHED", "c1", "sip:0611@pbx.example");
    ASSERT_TRUE(envoyer(Attente{"c1", true}).has_value());
    ASSERT_TRUE(envoyer(Composer{"sip:201@pbx.example;transport=tcp"}).has_value());
    trace->ajouter(
        "call: connecting to 'sip:201@pbx.example'..\n\x1b[36;1m#\nTCP a -> b\nINVITE sip:201@pbx.example "
        "SIP/2.0\r\nFrom: <sip:p-12@pbx.example>;tag=nous\r\n"
        "To: <sip:201@pbx.example>\r\nCall-ID: c2\r\nCSeq: 1 INVITE\r\n\r\n\x1b[;m\n"
        "\x1b[36;1m#\nTCP b -> a\nSIP/2.0 200 OK\r\nFrom: <sip:p-12@pbx.example>;tag=nous\r\n"
        "To: <sip:201@pbx.example>;tag=eux\r\nCall-ID: c2\r\nCSeq: 1 INVITE\r\nSupported: replaces\r\n\r\n"
        "\x1b[;m\n");
    evenement_appel("CALL_ESTABLISHED", "c2", "sip:201@pbx.example;transport=tcp");
    // Both events passed (with the outgoing calls announced) before the transfers are asked for.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(evenement().has_value());
    const auto debut = moteur_.requetes().size();
    ASSERT_TRUE(envoyer(Transferer{"c1", "sip:999@pbx.example"}).has_value());
    ASSERT_TRUE(envoyer(Transferer{"c1", "sip:201@pbx.example"}).has_value());
    const auto requetes = recues();
    EXPECT_NE(std::find(requetes.begin(), requetes.end(),
                        std::pair<std::string, std::string>{"dial", "sip:201@pbx.example"}),
              requetes.end());
    Paires transferts;
    for (const auto& r : recues(debut))
        if (r.first == "transfer") transferts.push_back(r);
    EXPECT_EQ(transferts,
              (Paires{{"transfer", "sip:999@pbx.example"},
                      {"transfer", "<sip:201@pbx.example?Replaces=c2%3Bto-tag%3Deux%3Bfrom-tag%3Dnous>"}}));
}

// The engine's SIP trace as the relay reads it: messages framed as that engine prints them, fed on the
// relay's thread, one after the other.
// That engine takes a held call off hold by itself when another call ends: the relay holds it again, and the
// program's own resume is left alone. A held call is kept silent in the engine meanwhile (its own resume lets
// packets out before the hold is back), and gets its sound back with the program's resume.
TEST_F(RelaisTraceTest, AppelTenuParLeProgrammeRetenuQuandLeMoteurLeReprend) {
    moteur_.scripter("callfind", "c1", {true, "setting current call: c1\n"});
    simuler_muet_du_moteur();
    ASSERT_NO_FATAL_FAILURE(appel_etabli());
    auto debut = moteur_.requetes().size();
    ASSERT_TRUE(envoyer(Attente{"c1", true}).has_value());
    // Each selection makes the call's account current first: that engine looks among its calls only.
    EXPECT_EQ(recues(debut), (Paires{{"uafind", "sip:alice@h"},
                                     {"callfind", "c1"},
                                     {"hold", ""},
                                     {"uafind", "sip:alice@h"},
                                     {"callfind", "c1"},
                                     {"mute", ""}}));
    EXPECT_TRUE(muet_);
    lire(message("INVITE sip:uas1@h SIP/2.0", "c1", "nous", "eux", "2 INVITE", sdp("a=sendonly")) +
         message("SIP/2.0 200 OK", "c1", "nous", "eux", "2 INVITE", sdp("a=recvonly")));
    debut = moteur_.requetes().size();
    // The other call ends; the engine resumes c1 on its own.
    lire(message("INVITE sip:uas1@h SIP/2.0", "c1", "nous", "eux", "3 INVITE", sdp("a=sendrecv")) +
         message("SIP/2.0 200 OK", "c1", "nous", "eux", "3 INVITE", sdp("a=sendrecv")));
    ASSERT_TRUE(essai::attendre_que([&] { return recues(debut).size() >= 3; }, 5s));
    EXPECT_EQ(recues(debut), (Paires{{"uafind", "sip:alice@h"}, {"callfind", "c1"}, {"hold", ""}}));

    // Resumed by the program: its sound back first, and no second hold.
    debut = moteur_.requetes().size();
    ASSERT_TRUE(envoyer(Attente{"c1", false}).has_value());
    EXPECT_EQ(recues(debut),
              (Paires{{"uafind", "sip:alice@h"}, {"callfind", "c1"}, {"mute", ""}, {"resume", ""}}));
    EXPECT_FALSE(muet_);
    debut = moteur_.requetes().size();
    lire(message("INVITE sip:uas1@h SIP/2.0", "c1", "nous", "eux", "4 INVITE", sdp("a=sendrecv")));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recues(debut), Paires{});
}

// The user's mute outlasts a hold: unmuting while held waits for the resume, and a call the user muted stays
// muted once resumed.
TEST_F(RelaisTraceTest, MuetDeLUtilisateurGardeAutourDeLAttente) {
    moteur_.scripter("callfind", "c1", {true, "setting current call: c1\n"});
    simuler_muet_du_moteur();
    ASSERT_NO_FATAL_FAILURE(appel_etabli());
    ASSERT_TRUE(envoyer(Muet{"c1", true}).has_value());
    ASSERT_TRUE(envoyer(Attente{"c1", true}).has_value());
    ASSERT_TRUE(envoyer(Attente{"c1", false}).has_value());
    EXPECT_TRUE(muet_) << "l'appel muet de l'utilisateur a repris le son";

    ASSERT_TRUE(envoyer(Attente{"c1", true}).has_value());
    ASSERT_TRUE(envoyer(Muet{"c1", false}).has_value());
    EXPECT_TRUE(muet_) << "l'appel en attente a repris le son";
    ASSERT_TRUE(envoyer(Attente{"c1", false}).has_value());
    EXPECT_FALSE(muet_);
}

// The program hangs up a call while it holds another: the held call is held again in the same write as the
// hang-up, since that engine takes it off hold as soon as the other call ends.
TEST_F(RelaisTraceTest, RaccrocherAvecUnAppelTenuLeRetientDansLaMemeEcriture) {
    ASSERT_NO_FATAL_FAILURE(appel_etabli());
    ASSERT_NO_FATAL_FAILURE(appel_recu_e2());
    ASSERT_TRUE(envoyer(Attente{"c1", true}).has_value());
    const auto debut = moteur_.requetes().size();
    ASSERT_TRUE(envoyer(Raccrocher{"e2"}).has_value());
    EXPECT_EQ(recues(debut), (Paires{{"callfind", "e2"},
                                     {"hangup", ""},
                                     {"uafind", "sip:alice@h"},
                                     {"callfind", "c1"},
                                     {"hold", ""}}));
}

// The other side's hold and resume, which that engine never reports, read from the SDP of its re-INVITEs
// (sendonly, inactive, the older 0.0.0.0 form); the engine's own re-INVITEs and an offer without audio change
// nothing.
TEST_F(RelaisTraceTest, AttenteDistanteLueDansLesReinvitesDeLAutreCote) {
    ASSERT_NO_FATAL_FAILURE(appel_etabli());
    auto du_distant = [&](int cseq, const std::string& corps) {
        lire(message("INVITE sip:alice@h SIP/2.0", "c1", "eux", "nous", std::to_string(cseq) + " INVITE",
                     corps));
    };
    du_distant(2, sdp("a=sendonly"));
    du_distant(3, sdp("a=inactive"));  // still held: nothing more
    du_distant(4, sdp("a=sendrecv"));
    lire(message("INVITE sip:uas1@h SIP/2.0", "c1", "nous", "eux", "5 INVITE", sdp("a=sendonly")));
    du_distant(6, "v=0\r\nc=IN IP4 0.0.0.0\r\nm=audio 4000 RTP/AVP 0\r\n");
    du_distant(7, "v=0\r\nm=video 4002 RTP/AVP 96\r\na=sendonly\r\n");
    du_distant(8, sdp("a=recvonly"));
    const std::vector<EvenementMoteur> attendus = {AppelEnAttente{"c1"}, AppelRepris{"c1"},
                                                   AppelEnAttente{"c1"}, AppelRepris{"c1"}};
    for (const auto& attendu : attendus) {
        auto e = evenement();
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(*e, attendu) << e->index();
    }
    EXPECT_FALSE(evenements_.recevoir_pour(300ms).has_value());
}

// A hold and a resume are answered once the other side answered their re-INVITE; a resume it never answers
// fails, and the call ends as the other side gone.
TEST_F(RelaisReinviteTest, AttenteEtRepriseRepondentQuandLeFilLesConfirme) {
    muet_distant_ = true;
    auto attente = encoder_commande(commandes_, Attente{"c1", true});
    EXPECT_FALSE(attente.attendre_pour(200ms).has_value()) << "mise en attente confirmée avant le fil";
    lire(message("SIP/2.0 200 OK", "c1", "nous", "eux", "2 INVITE", sdp("a=sendonly")));
    auto confirmee = attente.attendre_pour(5s);
    ASSERT_TRUE(confirmee.has_value());
    EXPECT_TRUE(confirmee->has_value());

    auto reprise = encoder_commande(commandes_, Attente{"c1", false});
    ASSERT_NO_FATAL_FAILURE(fin_sans_correspondant());
    auto refusee = reprise.attendre_pour(5s);
    ASSERT_TRUE(refusee.has_value());
    EXPECT_FALSE(refusee->has_value());
}

// The other side refuses a hold with a status other than a lost dialog's: the program hears of the refusal
// with that status, and the call is live again: the engine's silence of it lifted, the engine's hold undone
// (so that a later hold goes on the wire), no check of a held call, and the engine's resume not taken for a
// resume of its own (held again).
TEST_F(RelaisReinviteTest, AttenteRefuseeParLAutreCoteLAppelResteEnCours) {
    for (const char* statut : {"488 Not Acceptable Here", "491 Request Pending"}) {
        SCOPED_TRACE(statut);
        refuser("hold", statut);
        const auto r = envoyer(Attente{"c1", true});
        ASSERT_FALSE(r.has_value()) << "mise en attente refusée répondue comme faite";
        EXPECT_EQ(r.error(), statut);
        EXPECT_FALSE(muet_) << "l'appel reste muet dans le moteur";
        EXPECT_FALSE(tenu_) << "l'appel reste en attente dans le moteur";
        const auto reinvites = reinvites_.load();
        const auto debut = moteur_.requetes().size();
        std::this_thread::sleep_for(parametres_.veille_tenu + 500ms);
        EXPECT_EQ(reinvites_, reinvites) << "l'appel en cours est vérifié ou remis en attente";
        EXPECT_EQ(recues(debut), Paires{});

        refuser("hold", "");
        ASSERT_TRUE(envoyer(Attente{"c1", true}).has_value());
        EXPECT_TRUE(tenu_);
        EXPECT_TRUE(muet_);
        ASSERT_TRUE(envoyer(Attente{"c1", false}).has_value());
        EXPECT_FALSE(muet_);
    }
    EXPECT_FALSE(evenements_.recevoir_pour(100ms).has_value());
}

// The other side refuses a resume: the program hears of the refusal with its status, and the call stays held
// in the engine too: silent there (the held party must not hear the user), and held, so that the next resume
// goes on the wire and takes the call back.
TEST_F(RelaisReinviteTest, RepriseRefuseeParLAutreCoteLAppelResteEnAttente) {
    ASSERT_TRUE(envoyer(Attente{"c1", true}).has_value());
    refuser("resume", "488 Not Acceptable Here");
    const auto r = envoyer(Attente{"c1", false});
    ASSERT_FALSE(r.has_value()) << "reprise refusée répondue comme faite";
    EXPECT_EQ(r.error(), "488 Not Acceptable Here");
    EXPECT_TRUE(muet_) << "l'appel tenu n'est plus muet dans le moteur";
    EXPECT_TRUE(tenu_) << "l'appel tenu passe pour repris dans le moteur";

    refuser("resume", "");
    const auto reinvites = reinvites_.load();
    ASSERT_TRUE(envoyer(Attente{"c1", false}).has_value());
    EXPECT_EQ(reinvites_, reinvites + 1) << "la seconde reprise ne part pas sur le fil";
    EXPECT_FALSE(tenu_);
    EXPECT_FALSE(muet_);
    EXPECT_FALSE(evenements_.recevoir_pour(100ms).has_value());
}

// The other side takes its time with the re-INVITEs: a hold waits as long as the test lasts.
class RelaisReinviteLentTest : public RelaisReinviteTest {
  protected:
    RelaisReinviteLentTest() { reponse_reinvite_ = 60s; }
};

// The program stops while a hold waits for the other side's answer: the call's hang-up and the quit reach the
// engine without waiting for it (the program gives the engine a second to end), and the hold is answered as
// failed.
TEST_F(RelaisReinviteLentTest, ArretSansAttendreLaMiseEnAttenteEnSuspens) {
    muet_distant_ = true;
    auto attente = encoder_commande(commandes_, Attente{"c1", true});
    ASSERT_TRUE(essai::attendre_que([&] { return reinvites_ > 0; }));
    const auto debut = moteur_.requetes().size();
    auto ensuite = encoder_commande(commandes_, Muet{"c1", true});
    auto arret = envoyer_lot(commandes_, commandes_quitter());
    auto fin = arret.attendre_pour(5s);
    ASSERT_TRUE(fin.has_value()) << "l'arrêt attend la mise en attente en suspens";
    EXPECT_TRUE(fin->has_value()) << fin->error();
    // The stop's requests leave in one write (the hold's own ones may come before or after them).
    const auto requetes = recues(debut);
    const auto quit = std::ranges::find(requetes, std::pair<std::string, std::string>{"quit", ""});
    ASSERT_GE(quit - requetes.begin(), 2) << testing::PrintToString(requetes);
    EXPECT_EQ(Paires(quit - 2, quit + 1), (Paires{{"callfind", "c1"}, {"hangup", ""}, {"quit", ""}}));
    // What was asked after the hold and before the stop fails without reaching the engine.
    auto muet = ensuite.attendre_pour(5s);
    ASSERT_TRUE(muet.has_value());
    EXPECT_FALSE(muet->has_value());
    // The engine ends: the hold still waiting fails with it.
    moteur_.fermer_connexion();
    auto tenu = attente.attendre_pour(5s);
    ASSERT_TRUE(tenu.has_value()) << "la mise en attente reste sans réponse";
    EXPECT_FALSE(tenu->has_value());
}

// A dialog ended by a BYE is closed as soon as the BYE is answered, with the engine's own reason; the
// engine's late report is not passed on a second time. A BYE the engine sent on its own (after a transfer)
// waits for the engine's report and its reason.
TEST_F(RelaisTraceTest, FinDuDialogueVueSurLeFil) {
    moteur_.scripter("callfind", "c1", {true, "setting current call: c1\n"});
    ASSERT_NO_FATAL_FAILURE(appel_etabli());
    ASSERT_TRUE(envoyer(Raccrocher{"c1"}).has_value());
    lire(message("BYE sip:uas1@h SIP/2.0", "c1", "nous", "eux", "3 BYE") +
         message("SIP/2.0 200 OK", "c1", "nous", "eux", "3 BYE"));
    auto e = evenement();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, EvenementMoteur(AppelTermine{"c1", "Connection reset by user"}));
    moteur_.injecter_evenement({{"event", true},
                                {"type", "CALL_CLOSED"},
                                {"class", "call"},
                                {"direction", "outgoing"},
                                {"id", "c1"},
                                {"param", "Connection reset by user"}});
    EXPECT_FALSE(evenements_.recevoir_pour(300ms).has_value());

    // The other side's BYE.
    lire("call: connecting to 'sip:uas2@h'..\n" +
         message("INVITE sip:uas2@h SIP/2.0", "c2", "n2", "", "1 INVITE") +
         message("SIP/2.0 200 OK", "c2", "n2", "e2", "1 INVITE"));
    moteur_.injecter_evenement({{"event", true},
                                {"type", "CALL_ESTABLISHED"},
                                {"class", "call"},
                                {"direction", "outgoing"},
                                {"peeruri", "sip:uas2@h"},
                                {"id", "c2"}});
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(evenement().has_value());
    lire(message("BYE sip:alice@h SIP/2.0", "c2", "e2", "n2", "9 BYE") +
         message("SIP/2.0 200 OK", "c2", "e2", "n2", "9 BYE"));
    e = evenement();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, EvenementMoteur(AppelTermine{"c2", "Connection reset by peer"}));

    // The engine's own BYE after a transfer of c3: its reason comes from the engine.
    lire("call: connecting to 'sip:uas3@h'..\n" +
         message("INVITE sip:uas3@h SIP/2.0", "c3", "n3", "", "1 INVITE") +
         message("SIP/2.0 200 OK", "c3", "n3", "e3", "1 INVITE"));
    moteur_.injecter_evenement({{"event", true},
                                {"type", "CALL_ESTABLISHED"},
                                {"class", "call"},
                                {"direction", "outgoing"},
                                {"peeruri", "sip:uas3@h"},
                                {"id", "c3"}});
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(evenement().has_value());
    lire(message("BYE sip:uas3@h SIP/2.0", "c3", "n3", "e3", "4 BYE") +
         message("SIP/2.0 200 OK", "c3", "n3", "e3", "4 BYE"));
    EXPECT_FALSE(evenements_.recevoir_pour(300ms).has_value());
    moteur_.injecter_evenement({{"event", true},
                                {"type", "CALL_CLOSED"},
                                {"class", "call"},
                                {"direction", "outgoing"},
                                {"id", "c3"},
                                {"param", "Call transfered"}});
    e = evenement();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, EvenementMoteur(AppelTermine{"c3", "Call transfered"}));
}

// The other side transferred the call (a REFER received): the engine's report of a failed transfer on that
// call is not the failure of a transfer of the program's, and closes nothing.
TEST_F(RelaisTraceTest, TransfertParLAutreCoteSansEchecDeTransfertANous) {
    moteur_.scripter("callfind", "c1", {true, "call not found (id=c1)\n"});
    ASSERT_NO_FATAL_FAILURE(appel_etabli());
    moteur_.injecter_evenement({{"event", true},
                                {"type", "TRANSFER"},
                                {"class", "call"},
                                {"direction", "outgoing"},
                                {"id", "c1"},
                                {"param", "<sip:uas3@h>"}});
    auto e = evenement();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, EvenementMoteur(Transfert{"c1", "<sip:uas3@h>"}));
    moteur_.injecter_evenement({{"event", true},
                                {"type", "TRANSFER_FAILED"},
                                {"class", "call"},
                                {"direction", "outgoing"},
                                {"id", "c1"},
                                {"param", "491 Request Pending"}});
    EXPECT_FALSE(evenements_.recevoir_pour(1500ms).has_value());
}

TEST_F(RelaisTest, FinDuMoteurVueCommeArretEtFinDuProgrammeQuitteLeMoteur) {
    moteur_.scripter("listcalls", std::nullopt, {true, "", std::chrono::milliseconds(0), true});
    demarrer();
    auto en_vol = encoder_commande(commandes_, Composer{"sip:1@h"});  // no account: answered at once
    EXPECT_FALSE(en_vol.attendre_pour(5s)->has_value());
    auto muette = envoyer_lot(commandes_, {{"listcalls", ""}});
    ASSERT_TRUE(moteur_.attendre_requetes(1));
    moteur_.fermer_connexion();
    EXPECT_EQ(muette.attendre_pour(5s), ResultatCommande(std::unexpected(std::string("moteur SIP arrêté"))));
    auto e = evenement();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, EvenementMoteur(MoteurArrete{}));
    EXPECT_EQ(fakes::obtenir(fin_).value_or(FinRelais::client), FinRelais::moteur);
}

TEST_F(RelaisTest, MoteurMuetNeBloquePasLesRequetesSuivantes) {
    moteur_.scripter("listcalls", std::nullopt, {true, "", std::chrono::milliseconds(0), true});
    ParametresRelais parametres;
    parametres.delai_reponse = 200ms;
    demarrer(parametres);
    EXPECT_EQ(envoyer_lot(commandes_, {{"listcalls", ""}}).attendre_pour(5s),
              ResultatCommande(std::unexpected(std::string("le moteur ne répond pas"))));
    EXPECT_TRUE(envoyer(RetirerTousComptes{}).has_value());
}

// The program's link ends without a stop (the program died): its call is hung up on the wire, then the
// engine quits.
TEST_F(RelaisTest, FinDuProgrammeRaccrocheSesAppelsPuisQuitteLeMoteur) {
    demarrer();
    EXPECT_TRUE(envoyer(RetirerTousComptes{}).has_value());
    moteur_.injecter_evenement({{"event", true},
                                {"type", "CALL_ESTABLISHED"},
                                {"class", "call"},
                                {"accountaor", "sip:alice@h"},
                                {"direction", "incoming"},
                                {"peeruri", "sip:06@h"},
                                {"id", "e1"}});
    ASSERT_TRUE(evenement().has_value());
    const auto debut = moteur_.requetes().size();
    commandes_.liberer();
    EXPECT_EQ(fakes::obtenir(fin_).value_or(FinRelais::moteur), FinRelais::client);
    EXPECT_EQ(recues(debut),
              (Paires{{"uafind", "sip:alice@h"}, {"callfind", "e1"}, {"hangup", ""}, {"quit", ""}}));
}

TEST_F(RelaisTest, CompteTlsAjouteSeulementSiLeCertificatEstVerifie) {
    fakes::DossierTemporaire dossier;
    auto certificats = fakes::generer_certificats_factices();
    auto autre = fakes::generer_certificats_factices();
    auto confiance = dossier.ecrire("standard-ca.pem", certificats.autorite_pem);
    auto etrangere = dossier.ecrire("autre-ca.pem", autre.autorite_pem);
    auto serveur = test::ServeurTls::lancer(dossier, certificats.certificat_pem, certificats.cle_privee_pem);
    ASSERT_NE(serveur, nullptr) << "serveur TLS de test non démarré";
    const auto ligne = "<sip:p-12@127.0.0.1:" + std::to_string(serveur->port) + ";transport=tls>;auth_pass=x";

    ParametresRelais parametres;
    parametres.fichier_ca = etrangere;
    demarrer(parametres);
    auto refuse = envoyer(AjouterCompte{ligne});
    ASSERT_FALSE(refuse.has_value());
    EXPECT_TRUE(refuse.error().starts_with(
        "certificat TLS du serveur 127.0.0.1:" + std::to_string(serveur->port) + " refusé : "))
        << refuse.error();
    EXPECT_TRUE(recues().empty());
    // An unreachable server cannot be verified either.
    auto injoignable = envoyer(AjouterCompte{"<sip:p@127.0.0.1:" + std::to_string(test::port_tcp_libre()) +
                                             ";transport=tls>;auth_pass=x"});
    ASSERT_FALSE(injoignable.has_value());
    EXPECT_NE(injoignable.error().find("injoignable"), std::string::npos) << injoignable.error();
    EXPECT_TRUE(recues().empty());
}

TEST_F(RelaisTest, CompteTlsVerifieTransmis) {
    fakes::DossierTemporaire dossier;
    auto certificats = fakes::generer_certificats_factices();
    auto confiance = dossier.ecrire("standard-ca.pem", certificats.autorite_pem);
    auto serveur = test::ServeurTls::lancer(dossier, certificats.certificat_pem, certificats.cle_privee_pem);
    ASSERT_NE(serveur, nullptr) << "serveur TLS de test non démarré";
    ParametresRelais parametres;
    parametres.fichier_ca = confiance;
    demarrer(parametres);
    const auto ligne = "<sip:p-12@127.0.0.1:" + std::to_string(serveur->port) + ";transport=tls>;auth_pass=x";
    EXPECT_TRUE(envoyer(AjouterCompte{ligne}).has_value());
    EXPECT_EQ(recues(), (Paires{{"uanew", ligne}}));
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
