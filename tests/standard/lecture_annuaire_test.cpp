// The lenient directory reader on JSON fixtures: accepted names, cleaning and caps, refused entries, the
// firm defaults taken from the root, contacts and their numbers.
#include <gtest/gtest.h>

#include "standard/lecture_annuaire.h"

namespace tarvenn::standard {
namespace {

// Feeds JSON text to the directory reader and checks the directory it builds, with no core,
// network or fixture. `lire` expects the root to be accepted and falls back to an empty directory,
// so a failed read is reported without touching an absent value; refused roots are tested by
// calling the reader directly. Faulty entries inside an accepted root are skipped, cut or replaced
// by a default, so the tests look at counts and positions as much as at values. Oversized lists
// are built as text to go past the caps.
coeur::AnnuairePostes lire(const std::string& texte) {
    auto a = lire_annuaire_standard(JsonDoc::parse(texte), nullptr);
    EXPECT_TRUE(a.has_value());
    return a.value_or(coeur::AnnuairePostes{});
}

TEST(LectureAnnuaire, DocumentQuiNEstPasUnObjet) {
    // These are valid JSON texts; they are refused because the root is not an object.
    for (auto texte : {"[]", "null", "\"x\"", "3"})
        EXPECT_FALSE(lire_annuaire_standard(JsonDoc::parse(texte), nullptr).has_value()) << texte;
    // An empty object is accepted: missing sections leave their defaults and are not an error.
    auto vide = lire("{}");
    EXPECT_EQ(vide, coeur::AnnuairePostes{});
}

TEST(LectureAnnuaire, SimultanesMaxEtSortie) {
    // Whole numbers from 1 to 1000 are kept. The rest, including 1001 and the string "5", count as
    // absent and are not brought back into range.
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> cas = {
        {"0", std::nullopt},   {"1001", std::nullopt},  {"-3", std::nullopt},
        {"2.5", std::nullopt}, {"\"5\"", std::nullopt}, {"1", 1},
        {"1000", 1000}};
    for (const auto& [valeur, attendu] : cas) {
        auto a = lire(R"({"sortie":{"simultanesMax":)" + valeur + "}}");
        EXPECT_EQ(a.sortie.simultanes_max, attendu) << valeur;
    }
    auto a = lire(R"({"sortie":{"parDefaut":" e1 ","actifs":"non","lignes":[
        {"etablissement":"e1","numeroPresente":"0262"},{"etablissement":"e2","disponible":false,"cabinetPresente":true},
        {"agence":"sans etablissement"}]}})");
    EXPECT_EQ(a.sortie.par_defaut, "e1");
    // The string "non" is not a boolean, so the field stays absent and is not read as false.
    EXPECT_FALSE(a.sortie.actifs.has_value());
    // The third line has no "etablissement" and is dropped.
    ASSERT_EQ(a.sortie.lignes.size(), 2u);
    // A line that says nothing about "disponible" is taken as available.
    EXPECT_TRUE(a.sortie.lignes[0].disponible);
    EXPECT_EQ(a.sortie.lignes[0].agence, "");
    EXPECT_FALSE(a.sortie.lignes[1].disponible);
    EXPECT_TRUE(a.sortie.lignes[1].cabinet_presente);
}

TEST(LectureAnnuaire, TextesNettoyesEtBornes) {
    std::string agences = "[";
    // 25 names, five more than the 20 that a station keeps.
    for (int i = 0; i < 25; ++i)
        agences += std::string(i ? "," : "") + "\"a" + std::to_string(i) + "\"";
    agences += "]";
    auto a = lire(R"({"cabinets":[{"cabinet":"c","postes":[
        {"cible":"p-1","nom":"   ","libelle":"Autre","agences":)" +
                  agences + R"(},
        {"cible":"p-2","nom":"  Mme\t Payet\nJeanne  "},
        {"cible":"p-3","nom":"a\u0001b\u0090c"},
        {"cible":"p 4"},
        {"id":")" +
                  std::string(129, 'x') + R"("},
        {"cible":"p-5","nom":")" +
                  std::string(130, 'n') + R"(","joignable":"non","reception":"transferts"},
        {"cible":"p-6","joignable":false}]}]})");
    ASSERT_EQ(a.cabinets.size(), 1u);
    const auto& p = a.cabinets[0].postes;
    // Seven stations go in. "p 4" is dropped for its space, so the entries after it move up: index
    // 3 is the one known by its "id", and index 4 is "p-5".
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0].nom, "p-1");  // a blank name counts as absent, and `libelle` is not tried
    EXPECT_EQ(p[0].agences.size(), 20u);
    EXPECT_EQ(p[0].agences.back(), "a19");
    // A run of spaces, tabs and line breaks becomes one space, whereas other control characters
    // vanish without leaving one, as in "abc" below.
    EXPECT_EQ(p[1].nom, "Mme Payet Jeanne");
    // "id" stands in for a missing "cible", and a long one is cut from 129 to 120 characters, not
    // refused.
    EXPECT_EQ(p[2].nom, "abc");
    EXPECT_EQ(p[3].cible, std::string(120, 'x'));
    EXPECT_EQ(p[4].nom, std::string(120, 'n'));
    // Only a real boolean counts: the string "non" leaves the default, true, while false on "p-6"
    // is obeyed.
    EXPECT_TRUE(p[4].joignable);
    EXPECT_TRUE(p[4].transferts_seulement);
    EXPECT_TRUE(p[0].joignable);
    EXPECT_FALSE(p[5].joignable);
}

TEST(LectureAnnuaire, CabinetsQorEnregistrementEtMembres) {
    std::string membres = "[";
    for (int i = 0; i < 600; ++i) {
        if (i) membres += ",";
        membres += R"({"nom":"M)" + std::to_string(i) + R"(","id":"m)" + std::to_string(i) + R"("})";
        // Two faulty members are slipped in after the fourth. They must not use up places under
        // the cap of 500: if they did, the last one kept would be m497 instead of m499.
        if (i == 3) membres += R"(,{"nom":"sans id"},{"id":"x y","nom":"id invalide"})";
    }
    membres += "]";
    auto a = lire(R"({"qor":"qor.racine","enregistrement":"demande","cabinets":[
        {"cabinet":"c1","qor":"06 92 12 34 56","enregistrement":"parfois","organisation":"org/1"},
        {"nom":"c2","qor":"deux mots","organisationId":"org-2","enregistrement":{"toujours":null}},
        {"cabinet":"c3","qor":"qor.c3","membres":)" +
                  membres + R"(},
        {"postes":[{"cible":"perdu"}]},
        {"cabinet":"c4","membres":[
            {"nom":"A","id":"a","poste":{"cible":"p 1"},"joignable":true},
            {"nom":"B","id":"b","poste":")" +
                  std::string(129, 'p') + R"(","joignable":true},
            {"nom":"C","id":"c","poste":"p-9","joignable":true}]}]})");
    // The firm with neither "cabinet" nor "nom" is dropped along with its station, so "c4" sits at
    // index 3.
    ASSERT_EQ(a.cabinets.size(), 4u);
    EXPECT_EQ(a.cabinets[0].qor, "0692123456");
    // An unknown choice leaves the field absent and does not fall back to the root's "demande";
    // that default serves firms that have no such key, like "c3" below.
    EXPECT_FALSE(a.cabinets[0].enregistrement.has_value());
    EXPECT_FALSE(a.cabinets[0].organisation.has_value());
    EXPECT_EQ(a.cabinets[1].cabinet, "c2");
    // Unlike the recording choice, a faulty "qor" does fall back to the root's value.
    EXPECT_EQ(a.cabinets[1].qor, "qor.racine");
    EXPECT_EQ(a.cabinets[1].organisation, "org-2");
    // The choice may also be an object whose key names it, even with a null value.
    EXPECT_EQ(a.cabinets[1].enregistrement, ChoixEnregistrement::toujours);
    EXPECT_EQ(a.cabinets[2].qor, "qor.c3");
    EXPECT_EQ(a.cabinets[2].enregistrement, ChoixEnregistrement::demande);
    ASSERT_EQ(a.cabinets[2].membres.size(), 500u);
    EXPECT_EQ(a.cabinets[2].membres.back().id, "m499");
    const auto& m = a.cabinets[3].membres;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_FALSE(m[0].poste.has_value());
    // Without a usable station a member cannot be reached, whatever its "joignable" says.
    EXPECT_FALSE(m[0].joignable);
    EXPECT_FALSE(m[1].poste.has_value());
    EXPECT_EQ(m[2].poste, "p-9");
    EXPECT_TRUE(m[2].joignable);
}

TEST(LectureAnnuaire, ContactsNumerosEtPlafonds) {
    auto a = lire(R"({"cabinets":[{"cabinet":"c1","contacts":[
        {"nom":"Dr A","portable":"06 92 12 34 56","numeros":["0692123456"],"nature":"portable"},
        {"nom":"Six","numeros":["0100000001","0100000002",{"numero":"0100000003","type":"Bureau"},"0100000004"],
         "fixe":"0100000005","numero":"0100000006","role":"Secrétaire"},
        {"nom":"Seul nom"},
        {"nom":"Court","numero":"+1"},
        {"nom":"Court cible","numero":"+1","cible":"poste-3"}]}],
        "contacts":{"liste":[{"name":"Racine","telephone":"0262 00 00 00","cabinet":"autre"}]}})");
    ASSERT_EQ(a.contacts.size(), 4u);
    // Both spellings clean up to 0692123456, so the number is kept once.
    ASSERT_EQ(a.contacts[0].numeros.size(), 1u);
    EXPECT_EQ(a.contacts[0].numeros[0].numero, "0692123456");
    EXPECT_EQ(a.contacts[0].numeros[0].libelle, "Portable");
    EXPECT_EQ(a.contacts[0].cabinet, "c1");
    // Six numbers are given and four kept. "Bureau" at index 2 shows that the "numeros" list is
    // read before "fixe" and "numero".
    ASSERT_EQ(a.contacts[1].numeros.size(), 4u);
    EXPECT_EQ(a.contacts[1].numeros[2].libelle, "Bureau");
    EXPECT_EQ(a.contacts[1].fonction, "Secrétaire");
    // "Seul nom" and "Court" are dropped, as neither has a usable number or a target. "Court
    // cible" also has a number that is too short, but its target is enough to keep it.
    EXPECT_EQ(a.contacts[2].nom, "Court cible");
    EXPECT_TRUE(a.contacts[2].numeros.empty());
    EXPECT_EQ(a.contacts[3].nom, "Racine");
    EXPECT_EQ(a.contacts[3].numeros[0].libelle, "Téléphone");
    EXPECT_EQ(a.contacts[3].cabinet, "autre");

    auto b =
        lire(R"({"contacts":{"contacts":"pas un tableau","liste":[{"nom":"X","numero":"0612345678"}]}})");
    // A "contacts" key of the wrong type still hides "liste": the second name is tried only when
    // the first is absent.
    EXPECT_TRUE(b.contacts.empty());

    std::string ferme = "[", racine = "[";
    // The suffix 10 + i % 90 always has two digits, which keeps the numbers at ten. They repeat
    // from i = 90 on, and the repeated contacts are still kept as separate entries.
    for (int i = 0; i < 150; ++i)
        ferme += std::string(i ? "," : "") + R"({"nom":"F","numero":"06000000)" +
                 std::to_string(10 + i % 90) + R"("})";
    for (int i = 0; i < 100; ++i)
        racine +=
            std::string(i ? "," : "") + R"({"nom":"R)" + std::to_string(i) + R"(","numero":"0612345678"})";
    // Both arrays were left open above; the literals around them here supply the closing brackets.
    auto c =
        lire(R"({"cabinets":[{"cabinet":"c","contacts":)" + ferme + R"(]}],"contacts":)" + racine + "]}");
    // 150 firm contacts come first, then the root's fill the 50 places left, R0 to R49.
    ASSERT_EQ(c.contacts.size(), 200u);
    EXPECT_EQ(c.contacts[149].nom, "F");
    EXPECT_EQ(c.contacts[150].nom, "R0");
    EXPECT_EQ(c.contacts[199].nom, "R49");
    // R0 names no firm and takes that of the only one in the document.
    EXPECT_EQ(c.contacts[150].cabinet, "c");
}

TEST(LectureAnnuaire, StunDuReseauSeulement) {
    EXPECT_EQ(lire(R"({"reseau":{"stun":"  stun:relais.example:3478 "}})").stun, "stun:relais.example:3478");
    // The same key at the root is ignored: it counts only under "reseau".
    EXPECT_FALSE(lire(R"({"stun":"stun:relais.example"})").stun.has_value());
    EXPECT_FALSE(lire(R"({"reseau":{"stun":"http://x"}})").stun.has_value());
}

}  // namespace
}  // namespace tarvenn::standard
