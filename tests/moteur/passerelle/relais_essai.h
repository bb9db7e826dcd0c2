// The relay in-process for the tests: the program's own control client on one side, the scripted fake engine
// playing the engine 1.0 on the other (`RelaisTest`); the engine's SIP trace fed by the test
// (`RelaisTraceTest`); the other side answering the engine's re-INVITEs as the test says (`RelaisReinviteTest`).
#pragma once

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "execution/runtime.h"
#include "execution/signaux.h"
#include "fakes/attente.h"
#include "fakes/moteur/moteur_factice.h"
#include "fakes/resultat_tache.h"
#include "moteur/client_controle.h"
#include "moteur/fermeture_appel.h"
#include "moteur/passerelle/regles_moteur10.h"
#include "moteur/passerelle/relais.h"
#include "moteur/passerelle/trace_sip.h"
#include "moteur/processus_moteur.h"

namespace tarvenn::moteur::passerelle::test {

using namespace std::chrono_literals;
using fakes::RequeteRecue;
using Paires = std::vector<std::pair<std::string, std::string>>;

class RelaisTest : public ::testing::Test {
  protected:
    // The relay with `regles` (the engine 1.0's when none).
    void demarrer(ParametresRelais parametres = {}, FabriqueRegles regles = {}) {
        if (!regles) regles = regles_moteur10(parametres);
        parametres.delai_quitter = 300ms;
        parametres.pas_fin_transfert = 50ms;
        asio::ip::tcp::socket vers_moteur(runtime_.contexte());
        vers_moteur.connect({asio::ip::make_address("127.0.0.1"), moteur_.port()});
        ASSERT_TRUE(moteur_.attendre_connexion());
        asio::ip::tcp::acceptor ecoute(runtime_.contexte(), {asio::ip::make_address("127.0.0.1"), 0});
        asio::ip::tcp::socket programme(runtime_.contexte());
        programme.connect(ecoute.local_endpoint());
        auto cote_relais = ecoute.accept();
        fin_ = fakes::lancer_futur(
            runtime_, relayer(std::move(cote_relais), std::move(vers_moteur), parametres, std::move(regles)));
        auto liaison = lancer_client_controle(runtime_, std::move(programme));
        commandes_ = std::move(liaison.commandes);
        evenements_ = std::move(liaison.evenements);
    }

    void TearDown() override {
        commandes_.liberer();
        if (fin_.valid()) (void)fakes::obtenir(fin_);
    }

    ResultatCommande envoyer(const CommandeMoteur& commande) {
        auto r = encoder_commande(commandes_, commande).attendre_pour(10s);
        EXPECT_TRUE(r.has_value()) << "pas de réponse";
        return r.value_or(std::unexpected(std::string("pas de réponse")));
    }

    // What reached the engine, from request number `depuis` on.
    Paires recues(std::size_t depuis = 0) const {
        Paires paires;
        auto requetes = moteur_.requetes();
        for (std::size_t i = depuis; i < requetes.size(); ++i)
            paires.emplace_back(requetes[i].commande, requetes[i].params);
        return paires;
    }

    std::optional<EvenementMoteur> evenement() { return evenements_.recevoir_pour(5s); }

    // One thread, as the gateway runs it: what the tests feed the trace runs beside the relay, never with it.
    execution::Runtime runtime_{1};
    fakes::MoteurFactice moteur_;
    EmetteurCommandes commandes_;
    RecepteurEvenements evenements_;
    std::future<std::expected<FinRelais, std::string>> fin_;
};

class RelaisTraceTest : public RelaisTest {
  protected:
    void SetUp() override {
        parametres_.trace = trace_;
        parametres_.trace_lue = lue_;
        ASSERT_NO_FATAL_FAILURE(demarrer(parametres_));
    }

    void lire(std::string octets) {
        asio::post(runtime_.contexte(), [this, octets = std::move(octets)] {
            trace_->ajouter(octets);
            lue_->reveiller();
        });
    }

    // A traced message: `de` and `a` name the tags of its From and To.
    static std::string message(const std::string& debut, const std::string& appel, const std::string& de,
                               const std::string& a, const std::string& cseq, const std::string& corps = "") {
        return "\x1b[36;1m#\nUDP x -> y\n" + debut + "\r\nFrom: <sip:de@h>;tag=" + de + "\r\nTo: <sip:a@h>" +
               (a.empty() ? "" : ";tag=" + a) + "\r\nCall-ID: " + appel + "\r\nCSeq: " + cseq +
               "\r\nContent-Length: " + std::to_string(corps.size()) + "\r\n\r\n" + corps + "\x1b[;m\n";
    }
    static std::string sdp(const char* sens) {
        return std::string(
                   "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                   "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n") +
               sens + "\r\n";
    }

    // Call c1, placed by the engine (tags "nous" and "eux") and established.
    void appel_etabli() {
        lire("call: connecting to 'sip:uas1@h'..\n" +
             message("INVITE sip:uas1@h SIP/2.0", "c1", "nous", "", "1 INVITE", sdp("a=sendrecv")) +
             message("SIP/2.0 200 OK", "c1", "nous", "eux", "1 INVITE", sdp("a=sendrecv")));
        moteur_.injecter_evenement({{"event", true},
                                    {"type", "CALL_ESTABLISHED"},
                                    {"class", "call"},
                                    {"accountaor", "sip:alice@h"},
                                    {"direction", "outgoing"},
                                    {"peeruri", "sip:uas1@h"},
                                    {"id", "c1"}});
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(evenement().has_value());
    }

    // Call e2 received, ringing.
    void appel_recu_e2() {
        moteur_.injecter_evenement({{"event", true},
                                    {"type", "CALL_INCOMING"},
                                    {"class", "call"},
                                    {"direction", "incoming"},
                                    {"peeruri", "sip:06@h"},
                                    {"id", "e2"}});
        ASSERT_TRUE(evenement().has_value());
    }

    // That engine's "mute" toggles its current call's sound, and says the state reached.
    void simuler_muet_du_moteur() {
        moteur_.scripter("mute", std::nullopt, {true, "\ncall muted\n"});
        moteur_.sur_requete([this](const RequeteRecue& r) { basculer_muet(r); });
    }
    void basculer_muet(const RequeteRecue& r) {
        if (r.commande != "mute") return;
        muet_ = !muet_;
        moteur_.scripter("mute", std::nullopt, {true, muet_ ? "\ncall un-muted\n" : "\ncall muted\n"});
    }

    std::atomic<bool> muet_ = false;
    ParametresRelais parametres_;
    std::shared_ptr<TraceSip> trace_ = std::make_shared<TraceSip>();
    std::shared_ptr<execution::SignalReveil> lue_ = std::make_shared<execution::SignalReveil>();
};

// The other side answers the engine's re-INVITEs as the test says: a re-INVITE of c1 goes out (as that engine
// traces it before its answer) for each hold or resume that changes the engine's state of the call, and each
// check; it is answered "200 OK", or with the status `refuser` set for its command, or not at all while
// `muet_distant`. The engine's mute toggles, as that engine's does.
class RelaisReinviteTest : public RelaisTraceTest {
  protected:
    void SetUp() override {
        parametres_.reponse_reinvite = reponse_reinvite_;
        parametres_.veille_tenu = 300ms;
        parametres_.tolerance_tenu = tolerance_tenu_;
        moteur_.scripter("callfind", "c1", {true, "setting current call: c1\n"});
        moteur_.scripter("mute", std::nullopt, {true, "\ncall muted\n"});
        moteur_.sur_requete([this](const RequeteRecue& r) {
            basculer_muet(r);
            const char* sens = r.commande == "hold"       ? "a=sendonly"
                               : r.commande == "resume"   ? "a=sendrecv"
                               : r.commande == "reinvite" ? (tenu_ ? "a=sendonly" : "a=sendrecv")
                                                          : nullptr;
            if (!sens) return;
            if (r.commande != "reinvite") {
                // That engine holds a call it holds already, or resumes one it does not hold, in silence.
                if (tenu_ == (r.commande == "hold")) return;
                tenu_ = r.commande == "hold";
            }
            // That engine sends a re-INVITE asked while its last one is unanswered once that one is: never,
            // behind a check nothing answers.
            if (verification_sans_reponse_) return;
            const auto cseq = std::to_string(++cseq_) + " INVITE";
            auto octets = message("INVITE sip:uas1@h SIP/2.0", "c1", "nous", "eux", cseq, sdp(sens));
            verification_sans_reponse_ = muet_distant_ && r.commande == "reinvite";
            if (!muet_distant_) {
                const auto refus = refus_de(r.commande);
                octets += !refus.empty() ? message("SIP/2.0 " + refus, "c1", "nous", "eux", cseq)
                                         : message("SIP/2.0 200 OK", "c1", "nous", "eux", cseq, sdp(sens));
            }
            ++reinvites_;
            lire(std::move(octets));
        });
        RelaisTraceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(appel_etabli());
    }

    // The call ends as the other side gone, hung up on the engine.
    void fin_sans_correspondant() {
        auto e = evenements_.recevoir_pour(tolerance_tenu_ + 5s);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(*e, EvenementMoteur(AppelTermine{"c1", std::string(raison_correspondant_perdu)}));
        ASSERT_TRUE(essai::attendre_que([&] {
            const auto r = recues();
            return !r.empty() && r.back() == std::pair<std::string, std::string>{"hangup", ""};
        }));
    }

    // The status the other side answers a hold's or a resume's re-INVITE with (none: "200 OK").
    std::string refus_de(const std::string& commande) {
        std::lock_guard verrou(verrou_refus_);
        auto it = refus_.find(commande);
        return it == refus_.end() ? std::string() : it->second;
    }
    void refuser(const std::string& commande, std::string statut) {
        std::lock_guard verrou(verrou_refus_);
        refus_[commande] = std::move(statut);
    }

    // How long a hold or a resume waits for its re-INVITE's answer: room for a loaded machine between the
    // test's reading of the wire and the gateway's turn.
    std::chrono::milliseconds reponse_reinvite_ = 3s;
    // How long a held call's check waits for its answer: longer than a hold or a resume does, as the
    // program's own bounds are.
    std::chrono::milliseconds tolerance_tenu_ = 4s;
    std::atomic<int> cseq_{1};
    std::atomic<int> reinvites_{0};
    std::atomic<bool> tenu_{false};
    std::atomic<bool> muet_distant_{false};
    std::atomic<bool> verification_sans_reponse_{false};
    std::mutex verrou_refus_;
    std::map<std::string, std::string> refus_;
};

}  // namespace tarvenn::moteur::passerelle::test
