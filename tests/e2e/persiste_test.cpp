// The state document of the personal space: written in byte order of names, read back, and its tolerant
// reading of the local data.
#include "e2e/espace_personnel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chiffrement-perso/base64_e2e.h"
#include "chiffrement-perso/client_serialise.h"

namespace tarvenn::e2e {
namespace {

// Builds a small sample space in memory, writes it with json_persiste_espace, reads the text back
// with lire_persiste and compares the two. Later tests change the sample, or damage the written
// JSON, before reading again. Together they draw one line: a damaged client member makes the whole
// reading fail, while damage under local costs the bad entries or, at worst, the local data. The
// connection comes from the caller at reading time, not from the text.
MessageLocal message(std::string id, bool avec_preuve) {
    MessageLocal m{"conv-1", std::move(id), "compte-2",         "app_2",
                   "texte",  "Bonjour é",   -1'700'000'000'000, {}};
    if (avec_preuve)
        m.preuve =
            Preuve{1, "conv-1", m.id_client, "app_2", m.horodatage, "texte", m.contenu, "bm9uY2U", "c2ln"};
    return m;
}

// Holds one message with a proof and one without, so both forms pass through the writer. The
// cursors are decimal text at the two ends of the unsigned 64-bit range: 18446744073709551615 is
// 2^64 - 1, which a double cannot hold exactly.
EspacePersonnel espace_essai() {
    EspacePersonnel e(
        chiffrement::nouveau_client_avec_cle_maitresse("compte-1", "app_000000000000000000000001"),
        ConnexionE2e{});
    e.historique = {message("e2e_a", true), message("e2e_b", false)};
    e.curseurs = {{"conv-1", "18446744073709551615"}, {"conv-2", "0"}};
    return e;
}

TEST(Persiste, AllerRetour) {
    const auto e = espace_essai();
    const std::string texte = json_persiste_espace(e);
    auto lu = lire_persiste(texte, ConnexionE2e{"https://b", "j", {}});
    ASSERT_TRUE(lu) << chiffrement::afficher_erreur_chiffrement(lu.error());
    EXPECT_EQ(lu->historique, e.historique);
    EXPECT_EQ(lu->curseurs, e.curseurs);
    EXPECT_EQ(*chiffrement::json_client(lu->client), *chiffrement::json_client(e.client));
    EXPECT_EQ(lu->connexion.base, "https://b");
    // A space just read has no save hook, so its caller has to set one.
    EXPECT_FALSE(lu->crochet);
    EXPECT_EQ(*json_persiste_espace(*lu), texte);
}

// Where reading started, the sends whose answer never came and the conversations fetched again go with
// the state: written only
// when there are some (a document without them reads as before), in byte order of the members like the rest,
// and an entry that does not read is left out alone.
TEST(Persiste, EnvoisNonConfirmesEtReprises) {
    auto e = espace_essai();
    EXPECT_EQ(std::string(*json_persiste_espace(e)).find("envois"), std::string::npos);
    EXPECT_EQ(std::string(*json_persiste_espace(e)).find("reprises"), std::string::npos);
    EXPECT_EQ(std::string(*json_persiste_espace(e)).find("debuts"), std::string::npos);

    // The map key is written as contenu, beside epoque (3 here) and message, in one entry of the
    // envois array.
    e.envois_non_confirmes["Y29udGVudQ"] = EnvoiNonConfirme{message("e2e_c", false), 3};
    e.reprises["conv-1"] = "42";
    e.debuts["conv-1"] = "5";
    e.debuts["conv-2"] = "0";
    const std::string texte = json_persiste_espace(e);
    // nlohmann::json keeps object members in a sorted map and dumps without spaces, so parsing and
    // dumping puts them in byte order; equality means the writer had already done so.
    EXPECT_EQ(nlohmann::json::parse(texte).dump(), texte) << "members in byte order";
    auto lu = lire_persiste(texte, ConnexionE2e{});
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->envois_non_confirmes, e.envois_non_confirmes);
    EXPECT_EQ(lu->reprises, e.reprises);
    EXPECT_EQ(lu->debuts, e.debuts);
    EXPECT_EQ(lu->historique, e.historique);

    auto document = nlohmann::json::parse(texte);
    auto& envois = document["envois"];
    // Three damaged sends join the good one: no epoque, a message holding nothing but its genre,
    // and a plain string. The two reprises added after them are a number instead of text, and text
    // that is no number.
    envois.push_back({{"contenu", "c2Fuc0Vwb3F1ZQ"}, {"message", envois[0]["message"]}});
    envois.push_back({{"contenu", "bWVzc2FnZQ"}, {"epoque", 1}, {"message", {{"genre", "texte"}}}});
    envois.push_back("pas un envoi");
    document["reprises"]["conv-2"] = 7;
    document["reprises"]["conv-3"] = "x";
    auto abime = lire_persiste(document.dump(), ConnexionE2e{});
    ASSERT_TRUE(abime);
    EXPECT_EQ(abime->envois_non_confirmes, e.envois_non_confirmes);
    EXPECT_EQ(abime->reprises, e.reprises);
}

TEST(Persiste, OrdreDesMembres) {
    auto e = espace_essai();
    e.historique.resize(1);
    const std::string texte = json_persiste_espace(e);
    const auto debut = texte.find(R"("local":{"curseurs":{"conv-1":"18446744073709551615","conv-2":"0"},)");
    EXPECT_NE(debut, std::string::npos) << texte;
    // Searching backwards from position 0 can match nowhere else, so this tests how the text
    // begins.
    EXPECT_EQ(texte.rfind(R"({"client":")", 0), 0u);
    // The closing run }}]}} ends the proof, the message, the array, local and the document, so
    // this text also fixes historique as the last member of local, and local as the last of the
    // document.
    EXPECT_NE(
        texte.find(
            R"("historique":[{"appareilId":"app_2","compteId":"compte-2","contenu":"Bonjour é",)"
            R"("conversationId":"conv-1","genre":"texte","horodatage":-1700000000000,"idClient":"e2e_a",)"
            R"("preuve":{"appareilId":"app_2","contenu":"Bonjour é","conversationId":"conv-1",)"
            R"("genre":"texte","horodatage":-1700000000000,"idClient":"e2e_a","nonce":"bm9uY2U",)"
            R"("signature":"c2ln","v":1}}]}})"),
        std::string::npos)
        << texte;
    e.historique = {message("e2e_b", false)};
    EXPECT_NE(json_persiste_espace(e)->find(R"("idClient":"e2e_b","preuve":null})"), std::string::npos);
}

TEST(Persiste, LocalTolerant) {
    const std::string client =
        chiffrement::encoder_base64(std::string_view(chiffrement::json_client(espace_essai().client)));
    // The cases below cut the tail of this text: without its last character another member can be
    // appended, and with 5} replaced by 1.5} the time becomes fractional.
    const std::string bon = R"({"compteId":"c","idClient":"i","conversationId":"v","appareilId":"a",)"
                            R"("genre":"texte","contenu":"x","horodatage":5})";
    struct Cas {
        const char* nom;
        std::string local;
        std::size_t messages;
        std::size_t curseurs;
    };
    // Objects and positional arrays are both read: cursors before history, and a message's fields
    // in the order message() fills them. A bad message or cursor is dropped alone: of the seven
    // entries a to g, two are kept, and 18446744073709551616 is one past the 64-bit range. A
    // missing historique is different, because it empties the whole local part: the valid cursor v
    // goes too, hence 0 and 0.
    const std::vector<Cas> cas{
        {"absent", "", 0, 0},
        {"objet complet", R"({"curseurs":{"v":"3"},"historique":[)" + bon + "]}", 1, 1},
        {"tableau", R"([{"v":"3"},[)" + bon + "]]", 1, 1},
        {"message en tableau", R"({"curseurs":{},"historique":[["v","i","c","a","texte","x",5,null]]})", 1,
         0},
        {"preuve absente ou nulle",
         R"({"curseurs":{},"historique":[)" + bon + "," + bon.substr(0, bon.size() - 1) +
             R"(,"preuve":null}]})",
         2, 0},
        {"message sans genre sauté, les autres gardés",
         R"({"curseurs":{"v":"3"},"historique":[{"compteId":"c","idClient":"i","conversationId":"v",)"
         R"("appareilId":"a","contenu":"x","horodatage":5},)" +
             bon + "]}",
         1, 1},
        {"horodatage fractionnaire sauté",
         R"({"curseurs":{},"historique":[)" + bon.substr(0, bon.size() - 2) + "1.5}," + bon + "]}", 1, 0},
        {"curseurs qui ne sont pas des positions sautés seuls",
         R"({"curseurs":{"a":3,"b":"abc","c":"-1","d":"18446744073709551616","e":"","f":"+7","g":"7"},)"
         R"("historique":[)" +
             bon + "]}",
         1, 2},
        {"historique manquant", R"({"curseurs":{"v":"3"}})", 0, 0},
        {"nombre", "7", 0, 0},
    };
    for (const auto& c : cas) {
        const std::string texte =
            R"({"client":")" + client + "\"" + (c.local.empty() ? "" : R"(,"local":)" + c.local) + "}";
        auto lu = lire_persiste(texte, ConnexionE2e{});
        ASSERT_TRUE(lu) << c.nom;
        EXPECT_EQ(lu->historique.size(), c.messages) << c.nom;
        EXPECT_EQ(lu->curseurs.size(), c.curseurs) << c.nom;
        EXPECT_EQ(lu->client.compte_id, "compte-1") << c.nom;
    }
}

// What is skipped is logged, never what it holds.
TEST(Persiste, MessageSauteJournaliseSansContenu) {
    const std::string local = R"({"curseurs":{},"historique":[{"compteId":"c","idClient":"i",)"
                              R"("conversationId":"v","appareilId":"a","contenu":"mot de passe 1234"}]})";
    // Capture has to start before the reading, and fetching the captured text ends it.
    testing::internal::CaptureStderr();
    const Persiste p = lire_persiste_local(commun::Json::parse(local));
    const std::string journal = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(p.historique.empty());
    // The 0 is the message's place in historique, which locates it without quoting it.
    EXPECT_NE(journal.find("[tarvenn] WARN état e2e : message enregistré 0 illisible ignoré"),
              std::string::npos)
        << journal;
    EXPECT_EQ(journal.find("mot de passe"), std::string::npos);
}

TEST(Persiste, DocumentInutilisable) {
    struct Cas {
        std::string texte;
        std::string erreur;
    };
    // The last two texts separate the stages: with the padding sign the base64 itself is refused,
    // without it the text decodes and then fails as a client.
    const std::vector<Cas> cas{
        {"pas du json", "format invalide : état"},
        {R"({"local":{}})", "format invalide : état"},  // no client: the empty text is no client
        {R"({"client":"e30="})", "format invalide : base64"},
        {R"({"client":"e30"})", "format invalide : état"},  // "{}"
    };
    for (const auto& c : cas) {
        auto lu = lire_persiste(c.texte, ConnexionE2e{});
        ASSERT_FALSE(lu) << c.texte;
        EXPECT_EQ(chiffrement::afficher_erreur_chiffrement(lu.error()), c.erreur) << c.texte;
    }
}

TEST(Persiste, DocumentDAjout) {
    auto nouveau = chiffrement::nouveau_client("compte-1", "app_000000000000000000000002");
    // An empty demande is accepted and comes back empty, and the client's secret_liaison has to
    // survive the trip.
    auto lu = lire_ajout(json_ajout(nouveau.client, ""));
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->demande, "");
    EXPECT_EQ(lu->client.secret_liaison, nouveau.client.secret_liaison);
}

}  // namespace
}  // namespace tarvenn::e2e
