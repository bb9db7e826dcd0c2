// Call records: the constructor and the URI parameters of incoming calls.
#include <gtest/gtest.h>

#include <regex>

#include "coeur/appel.h"
#include "coeur/table_appels.h"

namespace tarvenn::coeur {
namespace {

constexpr int64_t t0 = 1'741'079'702'337;  // 2025-03-04T09:15:02.337Z

TEST(Appel, EntrantLitSesParametres) {
    // The table is declared first because the reference returned by creer_appel is read until the
    // end of the test.
    TableAppels t;
    auto& a = creer_appel(t, Sens::entrant,
                          "<sip:0612345678@pbx.example;agence=Agence%20%20du%20Port;ORGANISATION=ORG-12;"
                          "appel=ab_12;source=Logi>",
                          std::nullopt, std::string("Dupont"), t0);
    EXPECT_EQ(a.vue.phase, PhaseAppel::sonne);
    EXPECT_EQ(a.vue.numero, "0612345678");
    // Percent-decoding gives two spaces after "Agence", and the expected value keeps a single one.
    EXPECT_EQ(a.vue.agence_appelee, "Agence du Port");
    // Parameter names match in any case, and this value is lowered too: ORGANISATION=ORG-12 is
    // read as org-12.
    EXPECT_EQ(a.vue.organisation, "org-12");
    EXPECT_EQ(a.vue.appel_service, "ab_12");
    EXPECT_EQ(a.vue.logiciel_nom, "logi");
    // The name source comes from the "Dupont" argument, not from the URI's source parameter, which
    // fills logiciel_nom.
    EXPECT_EQ(a.vue.source_nom, SourceNom::reseau);
    EXPECT_EQ(a.vue.debut, "2025-03-04T09:15:02.337Z");
    EXPECT_EQ(a.vue.qualite, QualiteAppel::inconnue);
    EXPECT_FALSE(a.vue.identification);
}

TEST(Appel, SortantIgnoreLesParametres) {
    TableAppels t;
    auto& a = creer_appel(t, Sens::sortant, "sip:12@h;agence=A;organisation=o", std::string("12"),
                          std::nullopt, t0);
    EXPECT_EQ(a.vue.phase, PhaseAppel::numerotation);
    // The URI does carry agence and organisation, so empty fields here prove that the direction
    // decides whether they are read.
    EXPECT_FALSE(a.vue.agence_appelee);
    EXPECT_FALSE(a.vue.organisation);
    EXPECT_FALSE(a.vue.source_nom);
}

TEST(Appel, ParametresRefuses) {
    const std::string cent(100, 'x');
    struct Cas {
        std::string uri;
        std::optional<std::string> agence;
        std::optional<std::string> organisation;
    };
    // An agency of 100 characters is cut to 80, while an organisation of 65 is dropped whole, as
    // is one with a space. The encoded zero-width space voids the entire agency. Parameters count
    // only after the host: those before the @ or behind a ? are ignored.
    const std::vector<Cas> cas{
        {"sip:1@h;agence=A%E2%80%8BB", std::nullopt, std::nullopt},
        {"sip:1@h;agence=" + cent, std::string(80, 'x'), std::nullopt},
        {"sip:1@h;organisation=", std::nullopt, std::nullopt},
        {"sip:1@h;organisation=" + std::string(65, 'a'), std::nullopt, std::nullopt},
        {"sip:1@h;organisation=a%20b", std::nullopt, std::nullopt},
        {"sip:1;agence=X@h", std::nullopt, std::nullopt},
        {"sip:1@h?agence=X", std::nullopt, std::nullopt},
        {"sip:1@h;AGENCE=X", std::string("X"), std::nullopt},
    };
    for (const auto& c : cas) {
        TableAppels t;
        auto& a = creer_appel(t, Sens::entrant, c.uri, std::nullopt, std::nullopt, t0);
        // Streaming the URI tells which row failed, since all rows share these two checks.
        EXPECT_EQ(a.vue.agence_appelee, c.agence) << c.uri;
        EXPECT_EQ(a.vue.organisation, c.organisation) << c.uri;
    }
}

TEST(Appel, IdentifiantsDistinctsEtDebutAuMillieme) {
    TableAppels t;
    const std::regex forme(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
    // The fixed 4 and the [89ab] class are the version and variant digits of a random UUID.
    const std::regex uuid(R"(^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$)");
    // 1'000 ms is a whole second, so the start must still end in .000 to match the three-digit
    // pattern.
    for (int i = 0; i < 50; ++i)
        creer_appel(t, Sens::sortant, "sip:1@h", std::nullopt, std::nullopt, 1'000);
    std::set<std::string> ids;
    for (const auto& a : t.appels) {
        ids.insert(a.vue.id);
        EXPECT_TRUE(std::regex_match(a.vue.id, uuid)) << a.vue.id;
        EXPECT_TRUE(std::regex_match(a.vue.debut, forme)) << a.vue.debut;
    }
    // The set drops duplicates, so 50 entries mean that no two calls share an id.
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_TRUE(marquer_identification(t.appels, t.appels[3].vue.id, EtatIdentification::trouve));
    EXPECT_EQ(t.appels[3].vue.identification, EtatIdentification::trouve);
    // An id that matches no call is reported by false.
    EXPECT_FALSE(marquer_identification(t.appels, "inconnu", EtatIdentification::trouve));
}

}  // namespace
}  // namespace tarvenn::coeur
