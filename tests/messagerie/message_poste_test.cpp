// The message records read leniently, the merge with its order and cap, the notification texts and the
// interface form of a message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "messagerie/ecriture_message.h"
#include "messagerie/fusion_messages.h"
#include "messagerie/lecture_message.h"

namespace tarvenn::messagerie {
namespace {

using J = nlohmann::ordered_json;

J message(const std::string& id, J extra = J::object()) {
    J m = {{"id", id}, {"fil", "f1"}, {"texte", "bonjour"}, {"auteur", {{"libelle", "Accueil"}}}};
    for (auto& [k, v] : extra.items())
        m[k] = v;
    return m;
}

std::optional<MessagePoste> lire(const J& v, std::optional<std::string> repli = std::nullopt) {
    return lire_message_poste(v, repli);
}

TEST(LectureMessage, UnMessageIllisibleNeCouteQueLuiMeme) {
    // A wrong type, a key given twice, a key given twice in a nested record: each costs its message only.
    const std::string corps =
        R"({"messages":[{"id":"a","fil":"f","texte":"x"},{"id":"b","fil":"f","lusPar":null},
        {"id":"d","fil":"f","texte":"z","texte":"z2"},{"id":"e","fil":"f","texte":"t","auteur":{"id":"1","id":"2"}},
        {"id":"c","fil":"f","texte":"y"}],"curseur":"k9","nonLus":2})";
    auto r = lire_reponse_messages(corps, std::nullopt);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->messages.size(), 2u);
    EXPECT_EQ(r->messages[0].id, "a");
    EXPECT_EQ(r->messages[1].id, "c");
    EXPECT_EQ(r->curseur, "k9");
}

TEST(LectureMessage, ReponsesEntieresRefusees) {
    for (const char* corps : {R"({"messages":null})", R"({"messages":[],"messages":[]})",
                              R"({"messages":[],"autre":1,"autre":2})", "pas du json", R"({"nonLus":-1})",
                              R"({"curseur":3})", R"([])"})
        EXPECT_FALSE(lire_reponse_messages(corps, std::nullopt)) << corps;
    auto vide = lire_reponse_messages("  {}  ", std::nullopt);
    ASSERT_TRUE(vide);
    EXPECT_TRUE(vide->messages.empty());
}

TEST(LectureMessage, MessagesLaissesDeCote) {
    const std::vector<J> refuses = {
        message(""),
        J{{"id", "a"}, {"texte", "x"}},
        message("a", {{"auteur", nullptr}}),
        message("a", {{"reactions", J::array({{{"emoji", "👍"}, {"nombre", 4294967296ULL}}})}}),
        message("a", {{"pieces", J::array({{{"taille", 1.5}}})}}),
        message("a", {{"vocal", {{"ondes", J::array({256})}}}}),
        message("a", {{"lu", "oui"}}),
        message("a", {{"peut", J::array({true, false, false, false})}}),
        // Ids over their bound are refused whole, never cut.
        message(std::string(257, 'a')),
        message("a", {{"fil", std::string(100'000, 'f')}}),
        J::array({"a",     "f",     "",         nullptr,    J::object(), nullptr, "",      nullptr,
                  "",      false,   J::array(), J::array(), nullptr,     nullptr, nullptr, nullptr,
                  nullptr, nullptr, J::array(), nullptr,    false,       nullptr, false,   J::array(),
                  nullptr, nullptr, J::array(), J::array(), "surplus"}),
    };
    for (const auto& v : refuses)
        EXPECT_FALSE(lire(v)) << v.dump();
}

// An answer of megabytes: the texts and names each message brings are cut at a character's end as they are
// read (text 2,000 characters, names 80, file names 255).
TEST(LectureMessage, TextesEtAuteursBornes) {
    std::string long_texte;
    for (int i = 0; i < 1'000'000; ++i)
        long_texte += "é";
    const auto debut = [&](std::size_t caracteres) { return long_texte.substr(0, caracteres * 2); };
    J corps = {{"messages", J::array()}};
    corps["messages"].push_back(
        message("a", {{"texte", long_texte},
                      {"auteur",
                       {{"libelle", long_texte},
                        {"signature", long_texte},
                        {"occupant", {{"id", "o"}, {"nom", long_texte}}}}},
                      {"reponseA", {{"id", "b"}, {"auteur", long_texte}, {"extrait", long_texte}}},
                      {"pieces", J::array({{{"id", "p"}, {"nom", long_texte}}})}}));
    const auto r = lire_reponse_messages(corps.dump(), std::nullopt);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->messages.size(), 1u);
    const auto& m = r->messages[0];
    EXPECT_EQ(m.texte, debut(2000));
    EXPECT_EQ(m.auteur.libelle, debut(80));
    EXPECT_EQ(m.auteur.signature, debut(80));
    ASSERT_TRUE(m.auteur.occupant);
    EXPECT_EQ(m.auteur.occupant->nom, debut(80));
    ASSERT_TRUE(m.reponse_a);
    EXPECT_EQ(m.reponse_a->auteur, debut(80));
    EXPECT_EQ(m.reponse_a->extrait, debut(2000));
    ASSERT_EQ(m.pieces.size(), 1u);
    EXPECT_EQ(m.pieces[0].nom, debut(255));
}

TEST(LectureMessage, ReglesDeLecture) {
    auto sans_texte = lire(J{{"id", "a"}, {"fil", "f"}, {"texte", nullptr}});
    ASSERT_TRUE(sans_texte);
    EXPECT_TRUE(sans_texte->illisible);
    EXPECT_FALSE(sans_texte->texte);
    EXPECT_EQ(sans_texte->auteur.libelle, "Auteur illisible");

    auto drapeau = lire(message("a", {{"illisible", true}}));
    ASSERT_TRUE(drapeau);
    EXPECT_FALSE(drapeau->texte);

    auto blanc = lire(message("a", {{"auteur", {{"libelle", "   "}}}}));
    EXPECT_EQ(blanc->auteur.libelle, "Collègue");
    auto garde = lire(message("a", {{"auteur", {{"libelle", " Accueil "}}}}));
    EXPECT_EQ(garde->auteur.libelle, " Accueil ");

    auto locaux = lire(message("a", {{"envoi", "en_cours"}, {"erreur", "x"}}));
    EXPECT_FALSE(locaux->envoi);
    EXPECT_FALSE(locaux->erreur);

    EXPECT_EQ(lire(message("a"), "org-1")->organisation, "org-1");
    EXPECT_EQ(lire(message("a", {{"organisation", "org-2"}}), "org-1")->organisation, "org-2");

    auto appel = lire(message("a", {{"appel", {{"rappel", {{"cible", "rappel-1"}}}, {"sms", J::object()}}}}));
    EXPECT_TRUE(appel->appel->rappel->disponible);
    EXPECT_FALSE(appel->appel->sms->disponible);

    EXPECT_FALSE(lire(message("a", {{"lu", nullptr}}))->lu);
    EXPECT_FALSE(lire(message("a"))->non_lu_d_autrui());
    EXPECT_TRUE(lire(message("a", {{"lu", false}}))->non_lu_d_autrui());

    auto sans_auteur = lire(J{{"id", "a"}, {"fil", "f"}, {"texte", "x"}});
    ASSERT_TRUE(sans_auteur);
    EXPECT_EQ(sans_auteur->auteur.libelle, "Collègue");

    // Table-order array, shorter than the record.
    auto tableau =
        lire(J::array({"a", "f", "poste", nullptr, J::array({"poste", "p1", "Accueil", true}), "salut"}));
    ASSERT_TRUE(tableau);
    EXPECT_TRUE(tableau->auteur.moi);
    EXPECT_EQ(tableau->texte, "salut");
}

MessagePoste msg(std::string id, std::string le, std::string curseur = "", std::optional<bool> lu = false,
                 bool moi = false) {
    MessagePoste m;
    m.id = std::move(id);
    m.fil = "f";
    m.envoye_le = std::move(le);
    m.curseur = std::move(curseur);
    m.lu = lu;
    m.auteur.moi = moi;
    m.auteur.libelle = "Accueil";
    return m;
}

std::vector<std::string> ids(const std::vector<MessagePoste>& l) {
    std::vector<std::string> r;
    for (const auto& m : l)
        r.push_back(m.id);
    return r;
}

TEST(Fusion, RemplaceTrieEtNeRetourneQueLesNouveauxNonLusDAutrui) {
    std::vector<MessagePoste> fil{msg("a", "2026-01-01T10:00:00Z"), msg("b", "2026-01-01T11:00:00Z")};
    auto b2 = msg("b", "2026-01-01T09:00:00Z");
    b2.texte = "modifié";
    auto nouveaux = fusionner_messages(
        fil, {b2, msg("c", "2026-01-01T12:00:00Z"), msg("d", "2026-01-01T12:00:00Z", "", std::nullopt),
              msg("e", "2026-01-01T12:00:00Z", "", false, true), msg("c", "2026-01-01T12:00:01Z")});
    EXPECT_EQ(ids(nouveaux), (std::vector<std::string>{"c"}));
    EXPECT_EQ(ids(fil), (std::vector<std::string>{"b", "a", "d", "e", "c"}));
    EXPECT_EQ(fil[0].texte, "modifié");
    EXPECT_EQ(fil[4].envoye_le, "2026-01-01T12:00:01Z");
}

TEST(Fusion, EnvoiPuisDatePuisCurseurStable) {
    std::vector<MessagePoste> fil;
    auto ancien = msg("z", "2000-01-01");
    ancien.envoi = "en_cours";
    (void)fusionner_messages(fil, {ancien, msg("b", "2026", "2"), msg("a", "2026", "10"),
                                   msg("c", "2026", "2"), msg("d", "2025")});
    EXPECT_EQ(ids(fil), (std::vector<std::string>{"d", "a", "b", "c", "z"}));
}

TEST(Fusion, PlafondDeCinqCents) {
    std::vector<MessagePoste> fil;
    std::vector<MessagePoste> lot;
    for (int i = 0; i < 500; ++i)
        lot.push_back(msg("m" + std::to_string(1000 + i), "2026-01-01T10:00:00." + std::to_string(1000 + i)));
    (void)fusionner_messages(fil, lot);
    auto nouveaux = fusionner_messages(fil, {msg("neuf", "2027")});
    ASSERT_EQ(fil.size(), 500u);
    EXPECT_EQ(fil.front().id, "m1001");
    EXPECT_EQ(fil.back().id, "neuf");
    EXPECT_EQ(nouveaux.size(), 1u);
}

TEST(Notification, CorpsSelonLesMessages) {
    auto de = [](std::string nom, std::optional<std::string> signature = std::nullopt) {
        auto m = msg(nom, "2026");
        m.auteur.libelle = std::move(nom);
        m.auteur.signature = std::move(signature);
        return m;
    };
    auto vocal = de("Accueil");
    vocal.genre = "vocal";
    auto repondeur = vocal;
    repondeur.vocal = VocalMessage{};
    repondeur.vocal->messagerie = true;
    struct Cas {
        std::vector<MessagePoste> messages;
        std::string attendu;
    };
    const std::vector<Cas> cas = {
        {{de("Standard"), de("Accueil"), de("Standard")}, "3 messages de Accueil, Standard"},
        {{de("E"), de("D"), de("C"), de("B"), de("A")}, "5 messages de A, B, C"},
        {{de("Accueil", "  ")}, "De Accueil"},
        {{de("Accueil", "Dr Martin")}, "De Dr Martin"},
        {{repondeur}, "Message vocal de Accueil"},
        {{vocal}, "De Accueil : message vocal"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(corps_notification(c.messages), c.attendu);
    EXPECT_FALSE(corps_notification({}));
}

TEST(Ecriture, MembresDansLOrdreEtDrapeauxVocauxSeulementVrais) {
    auto m = lire(message("a", {{"vocal", {{"dureeMs", 1200}, {"ondes", {1, 2}}, {"urgent", false}}},
                                {"action", {{"type", "rappel"}}}}));
    ASSERT_TRUE(m);
    const auto j = json_message_poste(*m);
    std::vector<std::string> cles;
    for (const auto& [k, v] : j.items())
        cles.push_back(k);
    EXPECT_EQ(cles, (std::vector<std::string>{"id",
                                              "fil",
                                              "type",
                                              "etablissement",
                                              "auteur",
                                              "texte",
                                              "envoyeLe",
                                              "lu",
                                              "curseur",
                                              "illisible",
                                              "destinataires",
                                              "lusPar",
                                              "organisation",
                                              "envoi",
                                              "erreur",
                                              "action",
                                              "genre",
                                              "vocal",
                                              "pieces",
                                              "reponseA",
                                              "modifie",
                                              "modifieLe",
                                              "supprime",
                                              "reactions",
                                              "peut",
                                              "appel",
                                              "destinatairesMembres",
                                              "lusParMembres"}));
    EXPECT_EQ(j["vocal"].dump(), R"({"dureeMs":1200,"mime":"","ondes":[1,2],"url":"","expire":null})");
    EXPECT_EQ(j["action"].dump(), R"({"type":"rappel","prise":null,"parMoi":false})");
    EXPECT_EQ(j["auteur"].dump(),
              R"({"type":"","id":"","libelle":"Accueil","moi":false,"signature":null,"occupant":null})");
    EXPECT_TRUE(j["lu"].is_null());
    EXPECT_TRUE(j["envoi"].is_null());

    m->vocal->urgent = true;
    m->vocal->transcription = "rappelez-moi";
    const auto v = json_message_poste(*m)["vocal"];
    EXPECT_EQ(v["urgent"], true);
    EXPECT_EQ(v["transcription"], "rappelez-moi");
    EXPECT_FALSE(v.contains("messagerie"));
    EXPECT_FALSE(v.contains("nonTranscrit"));
}

}  // namespace
}  // namespace tarvenn::messagerie
