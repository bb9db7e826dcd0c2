// The engine 1.0's rules against a fake wire: what each request word of the program becomes on the engine's
// link, the events completed for the program, and the follow-ups the rules hand back to the wire.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>

#include "commun/bornes_textes.h"
#include "moteur/passerelle/fil_relais.h"
#include "moteur/passerelle/regles_moteur10.h"

namespace tarvenn::moteur::passerelle {
namespace {

using json = nlohmann::json;
using Paires = std::vector<std::pair<std::string, std::string>>;

// Answers every request at once: with `reponses` for "command params" or "command", success with no text
// otherwise.
class FilFactice final : public FilRelais {
  public:
    asio::awaitable<std::vector<ResultatCommande>> demander_lot(std::vector<RequeteLot> lot) override {
        std::vector<ResultatCommande> resultats;
        for (const auto& requete : lot) {
            demandes.emplace_back(requete.commande, requete.params);
            auto it = reponses.find(requete.commande + " " + requete.params);
            if (it == reponses.end()) it = reponses.find(requete.commande);
            resultats.push_back(it == reponses.end() ? ResultatCommande(std::string()) : it->second);
        }
        co_return resultats;
    }
    asio::awaitable<void> attendre_envoi_au_moteur() override { co_return; }
    void dire_au_programme(std::string charge) override { au_programme.push_back(json::parse(charge)); }
    void suivre(Suite suite, bool en_tete) override {
        if (en_tete)
            suites.push_front(std::move(suite));
        else
            suites.push_back(std::move(suite));
    }
    void suivre_apres(std::chrono::milliseconds, Suite suite) override { suites.push_back(std::move(suite)); }
    void lancer(Suite travail) override {
        asio::co_spawn(
            contexte, [](Suite t) -> asio::awaitable<void> { co_await t(); }(std::move(travail)),
            asio::detached);
    }
    bool moteur_fini() const override { return false; }
    bool ferme() const override { return false; }
    asio::any_io_executor executeur() const override { return contexte.get_executor(); }

    template <class T>
    T executer(asio::awaitable<T> tache) {
        std::optional<T> resultat;
        asio::co_spawn(
            contexte, [&]() -> asio::awaitable<void> { resultat = co_await std::move(tache); },
            asio::detached);
        contexte.restart();
        contexte.run();
        return std::move(*resultat);
    }
    // Runs the follow-ups asked so far, first in line first; how many ran.
    std::size_t suivre_tout() {
        std::size_t n = 0;
        while (!suites.empty()) {
            auto suite = std::move(suites.front());
            suites.pop_front();
            asio::co_spawn(contexte, suite(), asio::detached);
            contexte.restart();
            contexte.run();
            ++n;
        }
        return n;
    }

    mutable asio::io_context contexte;
    std::map<std::string, ResultatCommande> reponses;
    Paires demandes;
    std::vector<json> au_programme;
    std::deque<Suite> suites;
};

class ReglesMoteur10Test : public ::testing::Test {
  protected:
    ResultatCommande traiter(const std::string& commande, const std::string& params) {
        fil_.demandes.clear();
        return fil_.executer(regles_.traiter(commande, params));
    }
    void evenement(const json& objet) { regles_.evenement(objet, objet.dump()); }
    // Call c1, placed on account alice, established.
    void appel_etabli() {
        evenement({{"event", true},
                   {"type", "CALL_ESTABLISHED"},
                   {"class", "call"},
                   {"accountaor", "sip:alice@h"},
                   {"direction", "outgoing"},
                   {"peeruri", "sip:uas1@h"},
                   {"id", "c1"}});
        fil_.au_programme.clear();
    }
    std::vector<std::string> types_au_programme() const {
        std::vector<std::string> types;
        for (const auto& e : fil_.au_programme)
            types.push_back(e.value("type", ""));
        return types;
    }

    FilFactice fil_;
    ReglesMoteur10 regles_{fil_, ParametresRelais{}};
};

TEST_F(ReglesMoteur10Test, ChaqueMotDuProgrammeDevientCeQueLeMoteurAttend) {
    fil_.reponses["callfind c9"] = std::string("call not found (id=c9)\n");
    fil_.reponses["ausrc"] = std::string("no such audio-source: x\n");
    struct Cas {
        std::string commande;
        std::string params;
        Paires attendues;
        bool reussie;
    };
    const std::vector<Cas> cas = {
        // That engine acts on its current call: the call is selected in the same write.
        {"hold", "c1", {{"callfind", "c1"}, {"hold", ""}}, true},
        {"accept", "c1", {{"callfind", "c1"}, {"accept", ""}}, true},
        // A call it does not know is a failure, and nothing acts on its current call.
        {"hangup", "c9", {{"callfind", "c9"}}, false},
        {"callfind", "c9", {{"callfind", "c9"}}, false},
        // What the program already does itself, or what that engine cannot do, never reaches it.
        {"dnd", "yes", {}, true},
        {"cfu", "", {}, true},
        {"atransferabort", "", {}, true},
        {"conference", "", {}, false},
        // A device it does not have is a failure, though it answers it as a success.
        {"ausrc", "alsa,x", {{"ausrc", "alsa,x"}}, false},
        // A word without a rule goes as it is.
        {"uastat", "", {{"uastat", ""}}, true},
    };
    for (const auto& c : cas) {
        const auto r = traiter(c.commande, c.params);
        EXPECT_EQ(fil_.demandes, c.attendues) << c.commande;
        EXPECT_EQ(r.has_value(), c.reussie) << c.commande;
    }
    EXPECT_EQ(traiter("conference", ""),
              ResultatCommande(std::unexpected(std::string(texte_conference_impossible))));
}

// Each word has one handler: a word given twice is refused at its registration, and the first handler keeps
// it; the engine 1.0's own table registers every word once.
TEST(TableMots, MotDonneDeuxFoisRefuse) {
    TableMots<int> table;
    ASSERT_TRUE(table.enregistrer("hold", 1).has_value());
    ASSERT_TRUE(table.enregistrer("resume", 2).has_value());
    const auto refus = table.enregistrer("hold", 3);
    ASSERT_FALSE(refus.has_value());
    EXPECT_EQ(refus.error(), "mot de requête « hold » enregistré deux fois");
    ASSERT_NE(table.trouver("hold"), nullptr);
    EXPECT_EQ(*table.trouver("hold"), 1);
    EXPECT_EQ(table.trouver("hol"), nullptr);

    const auto mots = ReglesMoteur10::table_mots();
    EXPECT_TRUE(mots.has_value()) << mots.error();
}

// Two calls ring on one account, one of them with a Call-ID too long for the program. That call reaches the
// program under a short name, and the requests naming it reach the engine under its real id. Answering it
// marks the other ringing call held first (that engine answers nothing when the call it would hold first
// rings, and passes over one it marks held), then lifts the mark; the other is answered alone next.
TEST_F(ReglesMoteur10Test, AppelsQuiSonnentNomCourtEtReponse) {
    const std::string long_id(300, 'c');
    auto evenement_de = [&](const std::string& type, const std::string& id) {
        evenement({{"event", true},
                   {"type", type},
                   {"class", "call"},
                   {"accountaor", "sip:alice@h"},
                   {"direction", "incoming"},
                   {"peeruri", "sip:06@h"},
                   {"id", id}});
    };
    evenement_de("CALL_INCOMING", long_id);
    evenement_de("CALL_INCOMING", "e2");
    ASSERT_EQ(fil_.au_programme.size(), 2u);
    const auto court = fil_.au_programme[0]["id"].get<std::string>();
    EXPECT_LE(court.size(), commun::bornes::identifiant_octets);
    EXPECT_EQ(fil_.au_programme[1]["id"], "e2");

    ASSERT_TRUE(traiter("accept", court).has_value());
    EXPECT_EQ(fil_.demandes, (Paires{{"uafind", "sip:alice@h"},
                                     {"callfind", "e2"},
                                     {"hold", ""},
                                     {"uafind", "sip:alice@h"},
                                     {"callfind", long_id},
                                     {"accept", ""},
                                     {"uafind", "sip:alice@h"},
                                     {"callfind", "e2"},
                                     {"resume", ""}}));
    ASSERT_TRUE(traiter("accept", "e2").has_value());
    EXPECT_EQ(fil_.demandes, (Paires{{"uafind", "sip:alice@h"}, {"callfind", "e2"}, {"accept", ""}}));
    fil_.au_programme.clear();
    evenement_de("CALL_CLOSED", long_id);
    ASSERT_EQ(fil_.au_programme.size(), 1u);
    EXPECT_EQ(fil_.au_programme[0]["id"], court);
}

// That engine says it answers whatever it does: an answer its SIP trace does not show leaving fails.
TEST_F(ReglesMoteur10Test, ReponseQuiNePartPasEchoue) {
    ParametresRelais parametres;
    parametres.trace = std::make_shared<TraceSip>();
    ReglesMoteur10 regles{fil_, parametres};
    auto message = [](const std::string& debut, const std::string& entetes) {
        return "\x1b[36;1m#\nUDP 127.0.0.1:5060 -> 127.0.0.1:5070\n" + debut + "\r\n" + entetes +
               "Call-ID: e1\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n\x1b[;m\n";
    };
    parametres.trace->ajouter(
        message("INVITE sip:alice@ici SIP/2.0", "From: <sip:06@h>;tag=a\r\nTo: <sip:alice@h>\r\n"));
    regles.evenement({{"event", true}, {"type", "CALL_INCOMING"}, {"class", "call"}, {"id", "e1"}}, "{}");
    EXPECT_FALSE(fil_.executer(regles.traiter("accept", "e1")).has_value());
    parametres.trace->ajouter(
        message("SIP/2.0 200 Answering", "From: <sip:06@h>;tag=a\r\nTo: <sip:alice@h>;tag=b\r\n"));
    EXPECT_TRUE(fil_.executer(regles.traiter("accept", "e1")).has_value());
}

// What that engine never says is told to the program before what it says; a transfer that failed is looked at
// again through the wire before anything else, and a call the engine dropped meanwhile is closed.
TEST_F(ReglesMoteur10Test, EvenementsCompletesEtSuitesConfieesAuFil) {
    evenement({{"event", true},
               {"type", "CALL_RINGING"},
               {"class", "call"},
               {"accountaor", "sip:alice@h"},
               {"direction", "outgoing"},
               {"peeruri", "sip:uas1@h"},
               {"id", "c1"}});
    EXPECT_EQ(types_au_programme(), (std::vector<std::string>{"CALL_OUTGOING", "CALL_RINGING"}));
    fil_.au_programme.clear();

    evenement({{"event", true},
               {"type", "TRANSFER_FAILED"},
               {"direction", "outgoing"},
               {"id", "c1"},
               {"param", "486"}});
    EXPECT_TRUE(fil_.au_programme.empty());
    ASSERT_EQ(fil_.suites.size(), 1u);
    fil_.reponses["callfind c1"] = std::string("call not found (id=c1)\n");
    fil_.suivre_tout();
    EXPECT_EQ(fil_.demandes, (Paires{{"uafind", "sip:alice@h"}, {"callfind", "c1"}}));
    ASSERT_EQ(types_au_programme(), std::vector<std::string>{"CALL_CLOSED"});
    EXPECT_EQ(fil_.au_programme[0]["param"], "refer failed, call dropped: 486");
}

// The trace's re-INVITEs: the other side's hold and resume told to the program; the engine's own resume of a
// call the program holds undone through a follow-up.
TEST_F(ReglesMoteur10Test, ReinvitesDuFilSuivis) {
    appel_etabli();
    regles_.observer({ObservationSip::Genre::reinvite_recu, "c1", SensMedia::envoi_seul});
    regles_.observer({ObservationSip::Genre::reinvite_recu, "c1", SensMedia::envoi_reception});
    EXPECT_EQ(types_au_programme(), (std::vector<std::string>{"CALL_HOLD", "CALL_RESUME"}));

    fil_.reponses["mute"] = std::string("call muted\n");
    ASSERT_TRUE(traiter("hold", "c1").has_value());
    fil_.demandes.clear();
    regles_.observer({ObservationSip::Genre::reinvite_envoye, "c1", SensMedia::envoi_reception});
    EXPECT_EQ(fil_.suivre_tout(), 1u);
    EXPECT_EQ(fil_.demandes, (Paires{{"uafind", "sip:alice@h"}, {"callfind", "c1"}, {"hold", ""}}));
}

// At the engine's stop each open call is hung up, the held ones first, in the batch that ends with the quit:
// that engine sends a hang-up's BYE at once, while its quit closes the calls' audio before their BYE.
TEST_F(ReglesMoteur10Test, ArretRaccrocheChaqueAppelAvantDeQuitter) {
    appel_etabli();
    evenement({{"event", true},
               {"type", "CALL_ESTABLISHED"},
               {"class", "call"},
               {"accountaor", "sip:alice@h"},
               {"direction", "incoming"},
               {"peeruri", "sip:uas2@h"},
               {"id", "c2"}});
    fil_.reponses["mute"] = std::string("call muted\n");
    ASSERT_TRUE(traiter("hold", "c2").has_value());
    ASSERT_TRUE(traiter("quit", "").has_value());
    EXPECT_EQ(fil_.demandes, (Paires{{"uafind", "sip:alice@h"},
                                     {"callfind", "c2"},
                                     {"hangup", ""},
                                     {"uafind", "sip:alice@h"},
                                     {"callfind", "c1"},
                                     {"hangup", ""},
                                     {"quit", ""}}));
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
