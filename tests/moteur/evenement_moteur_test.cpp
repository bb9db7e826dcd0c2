// Engine events: each type to its kind, the replaced-call list, RTCP measures, voice-message counts, and the
// verbatim events of Debian's engine.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "moteur/evenement_moteur.h"
#include "moteur/message_moteur.h"

namespace tarvenn::moteur {
namespace {

using json = nlohmann::json;

// Reads a payload the way the program does and keeps only events. An empty result covers malformed
// text, a reply and an event that is not forwarded alike, so a test cannot tell these apart
// through it.
std::optional<EvenementMoteur> lire_evenement(const char* texte) {
    auto m = lire_message(texte);
    if (auto* e = std::get_if<EvenementMoteur>(&m)) return *e;
    return std::nullopt;
}

// An empty `attendu` means that the payload must produce no event.
struct CasEvenement {
    const char* charge;
    std::optional<EvenementMoteur> attendu;
};

// Optional fields separate absent from empty: a missing account or an empty display name gives no
// value. A missing or non-textual call id gives an empty id, as the numeric id of CALL_PROGRESS
// shows, and the event still goes out. REGISTERING ignores its `param`, while REGISTER_OK and
// REGISTER_FAIL keep theirs as the reason.
TEST(EvenementMoteur, ChaqueTypeDonneSonEvenement) {
    // An incoming call takes one of three kinds: with a usable replacement list, with an account
    // only, or with neither. The header's name is matched without regard to case, and ` a@h ,
    // a@h,,b c, d@h` gives `a@h` and `d@h`: entries are trimmed, and repeated, empty or spaced
    // ones dropped. The numeric header counts as absent. A recording's path is everything after
    // the second comma, so commas and `=>` inside it survive. CALL_MENC counts only when its text
    // starts with `0,audio`, without a space.
    const std::vector<CasEvenement> cas = {
        {R"({"event":true,"type":"REGISTER_OK","accountaor":"sip:a@h","param":"200 OK"})",
         Inscription{"200 OK", "sip:a@h", true, false}},
        {R"({"event":true,"type":"REGISTER_FAIL","param":"401 Unauthorized"})",
         Inscription{"401 Unauthorized", std::nullopt, false, false}},
        {R"({"event":true,"type":"FALLBACK_FAIL","accountaor":"sip:a@h"})",
         Inscription{std::nullopt, "sip:a@h", false, false}},
        {R"({"event":true,"type":"REGISTERING","accountaor":"sip:a@h","param":"x"})",
         Inscription{std::nullopt, "sip:a@h", false, true}},
        {R"({"event":true,"type":"CALL_INCOMING","id":"c1","peeruri":"sip:1@h","peerdisplayname":""})",
         AppelRecu{"c1", "sip:1@h", std::nullopt}},
        {R"({"event":"true","type":"CALL_INCOMING","id":"c1","peeruri":"sip:1@h","peerdisplayname":"Nom","accountaor":"sip:a@h"})",
         AppelRecuSurCompte{"c1", "sip:1@h", "sip:a@h", "Nom"}},
        {R"({"event":true,"type":"CALL_INCOMING","id":"c1","entetes":{"x-remplace-SONNERIE":" a@h , a@h,,b c, d@h"}})",
         AppelRecuRemplacant{"c1", "", {"a@h", "d@h"}, std::nullopt, std::nullopt}},
        {R"({"event":true,"type":"CALL_INCOMING","id":"c1","entetes":{"X-Remplace-Sonnerie":7},"accountaor":"sip:a@h"})",
         AppelRecuSurCompte{"c1", "", "sip:a@h", std::nullopt}},
        {R"({"event":true,"type":"CALL_OUTGOING","id":"c2","peeruri":"sip:2@h"})",
         AppelSortant{"c2", "sip:2@h"}},
        {R"({"event":true,"type":"CALL_RINGING","id":"c2"})", AppelSonne{"c2"}},
        {R"({"event":true,"type":"CALL_PROGRESS","id":7})", AppelSonne{""}},
        {R"({"event":true,"type":"CALL_ESTABLISHED","id":"c2"})", AppelEtabli{"c2"}},
        {R"({"event":true,"type":"CALL_CLOSED","id":"c2","param":"Connection reset by peer"})",
         AppelTermine{"c2", "Connection reset by peer"}},
        {R"({"event":true,"type":"CALL_HOLD","id":"c2"})", AppelEnAttente{"c2"}},
        {R"({"event":true,"type":"CALL_RESUME","id":"c2"})", AppelRepris{"c2"}},
        {R"({"event":true,"type":"CALL_MENC","id":"c2","param":"0,audio,AES_CM_128_HMAC_SHA1_80"})",
         AppelChiffre{"c2"}},
        {R"({"event":true,"type":"CALL_MENC","id":"c2","param":"0,audio"})", AppelChiffre{"c2"}},
        {R"({"event":true,"type":"CALL_MENC","id":"c2","param":"1,audio"})", std::nullopt},
        {R"({"event":true,"type":"CALL_MENC","id":"c2","param":"0, audio"})", std::nullopt},
        {R"({"event":true,"type":"REFER","id":"c2","param":"sip:3@h"})", Transfert{"c2", "sip:3@h"}},
        {R"({"event":true,"type":"TRANSFER","id":"c2"})", Transfert{"c2", std::nullopt}},
        {R"({"event":true,"type":"TRANSFER_FAILED","id":"c2","param":"486 Busy Here"})",
         TransfertEchoue{"c2", "486 Busy Here"}},
        {R"({"event":true,"type":"MODULE","param":"sndfile,dump,/r/a,b=>c-1.wav"})",
         EnregistrementOuvert{"/r/a,b=>c-1.wav"}},
        {R"({"event":true,"type":"MODULE","param":"sndfile,close_enc,/r/x.wav"})",
         EnregistrementFerme{"/r/x.wav"}},
        {R"({"event":true,"type":"MODULE","param":"sndfile,close_dec,"})", EnregistrementFerme{""}},
        {R"({"event":true,"type":"MODULE","param":"sndfile,close"})", std::nullopt},
        {R"({"event":true,"type":"MODULE","param":"other,dump,/x"})", std::nullopt},
        {R"({"event":true,"type":"MWI_NOTIFY"})", MessagesEnAttente{std::nullopt}},
        {R"({"event":true,"type":"EXIT"})", MoteurArrete{}},
        {R"({"event":true,"type":"SHUTDOWN"})", MoteurArrete{}},
        {R"({"event":true,"type":"call_closed","id":"c2"})", std::nullopt},
        {R"({"event":true,"type":"CALL_DTMF_START","id":"c2"})", std::nullopt},
        {R"({"event":true})", std::nullopt},
        {R"({"event":false,"type":"EXIT"})", std::nullopt},
        {R"({"event":1,"type":"EXIT"})", std::nullopt},
        {R"({"response":true,"event":true,"type":"EXIT"})", std::nullopt},
        {R"(["event",true])", std::nullopt},
        {R"({"event":true,"type":"EXIT")", std::nullopt},
        {"{\"event\":true,\"type\":\"CALL_INCOMING\",\"accountaor\":\"sip:\xff@h\"}", std::nullopt},
    };
    // The last rows set what counts as an event at all: `event` must be true or the text "true",
    // not 1; type names are case-sensitive; an object that also has `response` is not an event;
    // and an array, cut-off JSON or invalid UTF-8 gives nothing.
    for (const auto& c : cas)
        EXPECT_EQ(lire_evenement(c.charge), c.attendu) << c.charge;
}

// A call's id goes back to the engine in its commands: one over its bound is never cut, its events are
// dropped whole; the peer's name and address are cut.
TEST(EvenementMoteur, IdentifiantHorsBorneRefuse) {
    // The payload is built by the JSON library, so the long texts are correctly quoted and only
    // their length is under test.
    const auto evenement = [](const std::string& type, const std::string& id) {
        return json{{"event", true}, {"type", type}, {"id", id}, {"peeruri", "sip:1@h"}}.dump();
    };
    // The bound is checked on both sides, 256 accepted and 257 refused, for several types, since a
    // cut id would name another call or none.
    for (const char* type : {"CALL_INCOMING", "CALL_ESTABLISHED", "CALL_CLOSED", "CALL_HOLD"}) {
        EXPECT_FALSE(lire_evenement(evenement(type, std::string(60'000, 'c')).c_str())) << type;
        EXPECT_FALSE(lire_evenement(evenement(type, std::string(257, 'c')).c_str())) << type;
        EXPECT_TRUE(lire_evenement(evenement(type, std::string(256, 'c')).c_str())) << type;
    }
    const auto nom = json{{"event", true},
                          {"type", "CALL_INCOMING"},
                          {"id", "c1"},
                          {"peeruri", "sip:1@h;" + std::string(100'000, 'p')},
                          {"peerdisplayname", std::string(100'000, 'n')}}
                         .dump();
    const auto recu = lire_evenement(nom.c_str());
    // Stops the test before the event is dereferenced. The payload names no account and no
    // replaced call, so the plain AppelRecu is the kind to expect.
    ASSERT_TRUE(recu);
    const auto* appel = std::get_if<AppelRecu>(&*recu);
    ASSERT_NE(appel, nullptr);
    EXPECT_EQ(appel->distant.size(), 256u);
    // A name of one word alone is cut inside it, and marked.
    EXPECT_EQ(appel->nom, std::string(79, 'n') + "…");
}

TEST(EvenementMoteur, ListeDesAppelsRemplacesBornee) {
    std::string valeur;
    // Twelve valid ids are offered and only the first eight are kept, in their order, so the
    // entries added after them are never reached in this case.
    for (int i = 0; i < 12; ++i)
        valeur += "id" + std::to_string(i) + ",";
    valeur += std::string(257, 'x') + "," + std::string(256, 'y') + ",a\u00A0b";
    auto liste = entetes_remplace_sonnerie(json{{"entetes", {{"X-Remplace-Sonnerie", valeur}}}});
    ASSERT_EQ(liste.size(), 8u);
    EXPECT_EQ(liste.front(), "id0");
    EXPECT_EQ(liste.back(), "id7");
    // The same entries without the short ids in front, so that their own rules show: 257
    // characters are refused and not cut, 256 are accepted, a no-break space inside an id rejects
    // it, and em spaces around one are trimmed.
    auto longs = entetes_remplace_sonnerie(
        json{{"entetes",
              {{"X-Remplace-Sonnerie",
                std::string(257, 'x') + "," + std::string(256, 'y') + ",a\u00A0b,\u2003z\u2003"}}}});
    EXPECT_EQ(longs, (std::vector<std::string>{std::string(256, 'y'), "z"}));
}

TEST(EvenementMoteur, MesuresRtcp) {
    // Jitter and round-trip time are divided by 1000: 1125 becomes 1.125.
    auto e = lire_evenement(
        R"({"event":true,"type":"CALL_RTCP","id":"c","rtcp_stats":{"tx":{"sent":250,"lost":0,"jit":1125},"rx":{"sent":250,"lost":0,"jit":1125},"rtt":0}})");
    EXPECT_EQ(e, EvenementMoteur(MesuresRtcp{"c", 0, 1.125, 0}));
    auto perte =
        mesures_rtcp(json::parse(R"({"rtcp_stats":{"rx":{"sent":90,"lost":10,"jit":30000},"rtt":250000}})"));
    ASSERT_TRUE(perte);
    // The loss is a percentage of the packets expected, received plus lost: 10 out of 90 + 10
    // gives 10. Dividing by the 90 received would give about 11.1.
    EXPECT_DOUBLE_EQ(perte->perte, 10.0);
    EXPECT_DOUBLE_EQ(perte->gigue, 30.0);
    EXPECT_DOUBLE_EQ(perte->rtt, 250.0);
    // A negative loss counts as none. Put into the formula unchanged, it would give -4 / (0 - 4),
    // a loss of 100 percent.
    auto negatif = mesures_rtcp(json::parse(R"({"rtcp_stats":{"rx":{"sent":0,"lost":-4}}})"));
    ASSERT_TRUE(negatif);
    EXPECT_EQ(negatif->perte, 0);
    // An `rx` that is present but not an object still gives measures, all zero, and a round-trip
    // time that is text also reads as zero.
    auto rx_non_objet = mesures_rtcp(json::parse(R"({"rtcp_stats":{"rx":3,"rtt":"x"}})"));
    ASSERT_TRUE(rx_non_objet);
    EXPECT_EQ(rx_non_objet->perte + rx_non_objet->gigue + rx_non_objet->rtt, 0);
    // Without `rx` the event is dropped.
    EXPECT_EQ(lire_evenement(R"({"event":true,"type":"CALL_RTCP","id":"c","rtcp_stats":{"tx":{"sent":1}}})"),
              std::nullopt);
    EXPECT_EQ(lire_evenement(R"({"event":true,"type":"CALL_RTCP","id":"c"})"), std::nullopt);
}

TEST(EvenementMoteur, NouveauxMessagesVocaux) {
    // The first number counts the new messages and the one after the slash the old ones, so `3/7`
    // gives 3. The header's name is matched in any case, and a plus sign or spaces before the
    // number are accepted.
    EXPECT_EQ(nouveaux_messages("Messages-Waiting: yes\r\nVoice-Message: 3/7 (0/0)\r\n"), 3u);
    EXPECT_EQ(nouveaux_messages("voice-MESSAGE:+12"), 12u);
    EXPECT_EQ(nouveaux_messages("Voice-Message:  4 / 1"), 4u);
    EXPECT_EQ(nouveaux_messages("Voice-Message: x/7"), std::nullopt);
    // 4294967296 is 2 to the power 32, one more than a 32-bit unsigned number can hold; it is
    // refused, since wrapping round would report 0 messages.
    EXPECT_EQ(nouveaux_messages("Voice-Message: 4294967296/0"), std::nullopt);
    EXPECT_EQ(nouveaux_messages("Messages-Waiting: no"), std::nullopt);
    // The `\/` and `\r\n` in this raw string are JSON escapes, so the parser turns them into a
    // slash and real line ends before the count is read.
    EXPECT_EQ(
        lire_evenement(
            R"({"event":true,"type":"MWI_NOTIFY","param":"Messages-Waiting: yes\r\nMessage-Account: sip:voicemail@127.0.0.1\r\nVoice-Message: 3\/7 (0\/0)\r\n"})"),
        EvenementMoteur(MessagesEnAttente{3}));
}

// Every verbatim event of Debian's engine reads as the kind its type names (or is not forwarded).
TEST(EvenementMoteur, EvenementsReelsDuMoteurDebian) {
    std::ifstream f(std::string(TARVENN_DONNEES_TEST) + "/sip/event-samples.jsonl");
    // Without this check a missing file would simply give no line to read; the message says what
    // could not be found.
    ASSERT_TRUE(f) << "échantillons d'événements introuvables";
    // Each number is the position of a kind in the EvenementMoteur variant, so inserting or moving
    // an alternative there means renumbering this table. Types that share a number become the same
    // kind, such as SHUTDOWN and EXIT.
    std::map<std::string, std::size_t> attendu = {
        {"REGISTERING", 0},      {"REGISTER_OK", 0},      {"REGISTER_FAIL", 0},
        {"CALL_INCOMING", 2},    {"CALL_RINGING", 5},     {"CALL_PROGRESS", 5},
        {"CALL_ESTABLISHED", 6}, {"CALL_CLOSED", 7},      {"CALL_MENC", 10},
        {"TRANSFER", 11},        {"TRANSFER_FAILED", 12}, {"CALL_RTCP", 13},
        {"MWI_NOTIFY", 16},      {"SHUTDOWN", 17},        {"EXIT", 17},
    };
    std::string ligne;
    std::size_t lus = 0;
    while (std::getline(f, ligne)) {
        if (ligne.empty()) continue;
        auto objet = json::parse(ligne);
        auto type = objet.value("type", "");
        auto e = lire_evenement(ligne.c_str());
        ++lus;
        auto it = attendu.find(type);
        // A type that is not in the table must produce no event, so forwarding a new type also
        // needs an entry above. A line without a type reads as an empty one and lands here too.
        if (it == attendu.end()) {
            EXPECT_EQ(e, std::nullopt) << ligne;
        } else {
            ASSERT_TRUE(e.has_value()) << ligne;
            EXPECT_EQ(e->index(), it->second) << ligne;
        }
    }
    // Guards against a nearly empty sample file, with which the loop would check next to nothing
    // and still pass.
    EXPECT_GT(lus, 10u);
}

}  // namespace
}  // namespace tarvenn::moteur
