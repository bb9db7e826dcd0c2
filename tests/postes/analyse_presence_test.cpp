// The presence board reader: defaults, table-order arrays, refused faults, the state-label fill, and the
// form encoding of an organisation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "postes/analyse_presence.h"

namespace tarvenn::postes {
namespace {

TEST(AnalysePresence, ObjetVideDonneUnTableauVide) {
    auto p = lire_reponse_presence("  {}  ");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, Presence{});
    EXPECT_FALSE(p->moi);
    EXPECT_FALSE(p->qor);
}

TEST(AnalysePresence, LisibleOuNon) {
    struct Cas {
        const char* corps;
        bool lisible;
    };
    const Cas cas[] = {
        {R"({"moi":null,"qor":null})", true},
        {R"({"postes":null})", false},
        {R"({"postes":[{"poste":"p1"}]})", true},
        {R"({"postes":[{"id":"p1","poste":"p1"}]})", false},
        {R"({"postes":[{"id":"p1","id":"p2"}]})", false},
        {R"({"places":[{"place":300}]})", false},
        {R"({"places":[{"place":-1}]})", false},
        {R"({"places":[{"place":255}]})", true},
        {R"({"places":[["e1",9,"Place 9",null,"p2"]]})", true},
        {R"({"inconnu":{"x":1},"postes":[{"id":"p","autre":[1]}]})", true},
        {R"({"postes":[{"id":"p","silencieux":"oui"}]})", false},
        {R"({"membres":[{"id":"m","auto":1}]})", false},
        {R"({"postes":[["p1"]]})", false},
        {R"({"qor":{"appelsEnCours":4294967296}})", false},
        {R"({"libelles":{"a":1}})", false},
        {R"({"libelles":{"a":"x","a":"y"}})", true},
        {R"([null,[],null,[],[],{},[],[],[],[],null])", true},
        {R"([null,[],null,[],[],{},[],[],[],[],null,1])", false},
        {R"({} x)", false},
        {R"({"organisation":"o"} )", true},
        {"", false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(lire_reponse_presence(c.corps).has_value(), c.lisible) << c.corps;
}

TEST(AnalysePresence, MembresEtDefauts) {
    auto p = lire_reponse_presence(R"({
        "organisation": "org-2",
        "agences": [["a1", "Agence 1"]],
        "postes": [{"poste": "p1", "occupant": {"id": "m1", "nom": null}, "statut": "en_soin", "auto": true}],
        "libelles": {"a": "x", "a": "y"},
        "statuts": [{"code": "en_soin", "libelle": "En soin"}],
        "places": [["e1", 9, "Place 9", null, "p2"]],
        "qor": [3]
    })");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->organisation, "org-2");
    EXPECT_EQ(p->agences, (std::vector<AgencePresence>{{"a1", "Agence 1"}}));
    ASSERT_EQ(p->postes.size(), 1u);
    EXPECT_EQ(p->postes[0].id, "p1");
    EXPECT_EQ(p->postes[0].occupant, (OccupantRef{"m1", std::nullopt}));
    EXPECT_EQ(p->postes[0].statut.statut, "en_soin");
    EXPECT_TRUE(p->postes[0].statut.automatique);
    EXPECT_EQ(p->libelles.at("a"), "y");
    EXPECT_EQ(p->statuts[0].code, "en_soin");
    EXPECT_EQ(p->places[0].place, 9);
    EXPECT_EQ(p->places[0].par_poste, "p2");
    EXPECT_FALSE(p->places[0].rappel);
    EXPECT_EQ(p->qor, QorPresence{3});
}

TEST(AnalysePresence, LibelleEtatRempli) {
    struct Cas {
        const char* corps;
        const char* attendu;
    };
    const Cas cas[] = {
        {R"({"postes":[{"id":"p","etat":"hors_ligne","libelleEtat":"  "}],"libelles":{"hors_ligne":"Absent"}})",
         "Absent"},
        {R"({"postes":[{"id":"p","etat":"hors_ligne","libelleEtat":"  "}]})", ""},
        {R"({"postes":[{"id":"p","etat":"hors_ligne","libelleEtat":" Parti "}],"libelles":{"hors_ligne":"A"}})",
         " Parti "},
        {R"({"postes":[{"id":"p","etat":"x"}],"libelles":{"hors_ligne":"A"}})", ""},
    };
    for (const auto& c : cas) {
        auto p = lire_reponse_presence(c.corps);
        ASSERT_TRUE(p) << c.corps;
        EXPECT_EQ(p->postes.at(0).libelle_etat, c.attendu) << c.corps;
    }
    auto moi = lire_reponse_presence(R"({"moi":{"etat":"disponible"},"libelles":{"disponible":"Libre"}})");
    ASSERT_TRUE(moi && moi->moi);
    EXPECT_EQ(moi->moi->libelle_etat, "Libre");
}

// A board whose names run to megabytes: each is cut at a character's end as it is read, people's names at 80
// characters, the other names at 120.
TEST(AnalysePresence, NomsBornes) {
    std::string long_nom;
    for (int i = 0; i < 300'000; ++i)
        long_nom += "é";
    const auto debut = [&](std::size_t caracteres) { return long_nom.substr(0, caracteres * 2); };
    nlohmann::json board = {
        {"postes",
         {{{"id", "p1"},
           {"libelle", long_nom},
           {"etat", "occupe"},
           {"libelleEtat", long_nom},
           {"occupant", {{"id", "o1"}, {"nom", long_nom}}},
           {"libelleOccupant", long_nom},
           {"membre", "m1"},
           {"nomMembre", long_nom}}}},
        {"membres", {{{"id", "m1"}, {"libelle", long_nom}, {"libelleEtat", long_nom}}}},
        {"agences", {{{"id", "a1"}, {"nom", long_nom}}}},
    };
    const auto p = lire_reponse_presence(board.dump());
    ASSERT_TRUE(p);
    const auto& poste = p->postes.at(0);
    EXPECT_EQ(poste.libelle, debut(120));
    EXPECT_EQ(poste.libelle_etat, debut(120));
    ASSERT_TRUE(poste.occupant);
    EXPECT_EQ(poste.occupant->nom, debut(80));
    EXPECT_EQ(poste.libelle_occupant, debut(80));
    EXPECT_EQ(poste.nom_membre, debut(80));
    EXPECT_EQ(p->membres.at(0).libelle, debut(80));
    EXPECT_EQ(p->membres.at(0).libelle_etat, debut(120));
    EXPECT_EQ(p->agences.at(0).nom, debut(120));
}

}  // namespace
}  // namespace tarvenn::postes
