#include <numeric>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/dossier_temporaire.h"
#include "reglages/ecriture_listes.h"
#include "reglages/lecture_listes.h"

namespace tarvenn {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ligne_minimale =
    R"({"id":"a1","sens":"entrant","debut":"2026-05-04T10:15:00Z","dureeSecondes":12,"issue":"ABOUTI",)"
    R"("manque":false,"vu":true,"enregistrement":"aucun","note":false})";

class ListesScellees : public ::testing::Test {
  protected:
    void SetUp() override { std::iota(cle.begin(), cle.end(), std::uint8_t{0}); }

    fs::path sceller(std::string_view nom, std::string_view clair, const CleScellement& sous = {}) {
        const auto chemin = dossier.chemin() / nom;
        const auto& k = sous == CleScellement{} ? cle : sous;
        EXPECT_TRUE((FichierScelle{chemin, k}.ecrire(clair)).has_value());
        return chemin;
    }
    std::vector<LigneHistorique> historique(std::string_view clair) {
        return charger_liste_scellee(sceller("historique.kzv", clair), cle, lire_lignes_historique);
    }
    bool mis_de_cote(std::string_view stem) const {
        return fs::exists(dossier.chemin() / (std::string(stem) + ".illisible")) &&
               !fs::exists(dossier.chemin() / (std::string(stem) + ".kzv"));
    }

    fakes::DossierTemporaire dossier;
    CleScellement cle{};
};

TEST_F(ListesScellees, HistoriqueLu) {
    EXPECT_TRUE(historique("[]").empty());
    EXPECT_TRUE(fs::exists(dossier.chemin() / "historique.kzv"));

    const auto lignes = historique(std::string("[") + std::string(ligne_minimale) + "]");
    ASSERT_EQ(lignes.size(), 1u);
    LigneHistorique attendue;
    attendue.id = "a1";
    attendue.debut = "2026-05-04T10:15:00Z";
    attendue.duree_secondes = 12;
    attendue.vu = true;
    EXPECT_EQ(lignes[0], attendue);

    // Members in any order, an unknown member whatever its value, texts kept as they are.
    const auto autre = historique(
        R"([{"note":true,"inconnu":{"a":[1,{"b":[]}]},"vu":false,"manque":true,"issue":"OCCUPE","dureeSecondes":18446744073709551615,)"
        R"("debut":" x ","sens":"sortant","id":"b","numero":null,"nom":"Zoé","video":true,"enregistrement":"local",)"
        R"("fiche":"f","agenceAppelee":"S","organisation":"O","appelService":"svc"}, )" +
        std::string(ligne_minimale) + "]  \n");
    ASSERT_EQ(autre.size(), 2u);
    EXPECT_EQ(autre[0].sens, Sens::sortant);
    EXPECT_EQ(autre[0].debut, " x ");
    EXPECT_EQ(autre[0].duree_secondes, 18446744073709551615u);
    EXPECT_EQ(autre[0].nom, "Zoé");
    EXPECT_EQ(autre[0].enregistrement, EtatEnregistrement::local);
    EXPECT_TRUE(autre[0].video);
    EXPECT_EQ(autre[1], attendue);
    // What the writer gives reads back the same.
    EXPECT_EQ(
        lire_lignes_historique(std::span(reinterpret_cast<const std::uint8_t*>(json_historique(autre).data()),
                                         json_historique(autre).size()))
            .value(),
        autre);
}

// A history longer than the cap (written by hand, or by a version without it) loads its newest lines only:
// the older ones are neither read nor kept, whatever they hold.
TEST_F(ListesScellees, HistoriqueAuDelaDuPlafond) {
    std::string texte = "[";
    for (std::size_t i = 0; i < historique_max + 500; ++i) {
        std::string ligne(ligne_minimale);
        ligne.replace(ligne.find("a1"), 2, "l" + std::to_string(i));
        texte += (i ? "," : "") + (i == historique_max + 10 ? std::string("{\"id\":3}") : ligne);
    }
    texte += "]";
    const auto lignes = historique(texte);
    ASSERT_EQ(lignes.size(), historique_max);
    EXPECT_EQ(lignes.front().id, "l0");
    EXPECT_EQ(lignes.back().id, "l" + std::to_string(historique_max - 1));
    EXPECT_FALSE(mis_de_cote("historique"));
}

// Only the kept lines are read: texts that look like the array's punctuation do not move where the kept part
// ends, and what lies past it (cut short, not JSON at all) is not read; a file of exactly the cap, or a
// damaged kept part, reads as before.
TEST_F(ListesScellees, HistoriqueLuJusquAuPlafondSeulement) {
    const auto texte_de = [](std::size_t nombre, const std::string& apres) {
        std::string texte = "[";
        for (std::size_t i = 0; i < nombre; ++i) {
            std::string ligne(ligne_minimale);
            ligne.replace(ligne.find("a1"), 2, "l" + std::to_string(i) + R"(\"],[{,\\)");
            texte += (i ? "," : "") + ligne;
        }
        return texte + apres;
    };
    for (const std::string& apres : {std::string(",{\"id\":"), std::string(", pas du JSON ]]]"),
                                    std::string(",") + std::string(ligne_minimale) + "]"}) {
        const auto lignes = historique(texte_de(historique_max, apres));
        ASSERT_EQ(lignes.size(), historique_max) << apres;
        EXPECT_EQ(lignes.back().id, "l" + std::to_string(historique_max - 1) + R"("],[{,\)");
        EXPECT_FALSE(mis_de_cote("historique"));
    }
    EXPECT_EQ(historique(texte_de(historique_max, "]")).size(), historique_max);
    EXPECT_FALSE(mis_de_cote("historique"));
    // A kept part that does not read still fails the file, which is set aside.
    EXPECT_TRUE(historique(texte_de(10, ",{\"id\":3}]")).empty());
    EXPECT_TRUE(mis_de_cote("historique"));
}

// The history written straight into a buffer is, byte for byte, the JSON library's text of the same lines:
// the stored file does not change whatever the texts hold (escapes, accents, invalid UTF-8).
TEST(FormulationHistorique, MemeTexteQueLaBibliothequeJson) {
    LigneHistorique pleine;
    pleine.fiche = "https://cab.example/f/1";
    pleine.id = "b";
    pleine.sens = Sens::sortant;
    pleine.numero = "0692123456";
    pleine.debut = "2026-05-04T10:15:00+04:00";
    pleine.duree_secondes = 18446744073709551615u;
    pleine.issue = IssueAppel::non_repondu;
    pleine.manque = pleine.vu = pleine.note = pleine.video = true;
    pleine.enregistrement = EtatEnregistrement::local;
    pleine.agence_appelee = "Saint-Denis";
    pleine.organisation = "Cabinet du Port";
    pleine.appel_service = "svc";
    const std::vector<std::string> textes = {"",
                                             "Zoé Hoarau",
                                             "guillemet \" et barre \\",
                                             "ligne\nsuivante\ttab\b\f\r",
                                             std::string("nul\0x", 5),
                                             "\x01\x1f\x7f",
                                             "coupé \xc3",
                                             "\xff\xfe",
                                             "\xed\xa0\x80",
                                             "\xf4\x90\x80\x80",
                                             "\xe2\x82",
                                             "😀 ok"};
    std::vector<LigneHistorique> lignes = {LigneHistorique{}, pleine};
    for (const auto& t : textes) {
        LigneHistorique l = pleine;
        l.fiche = l.nom = l.organisation = t;
        l.id = l.debut = t;
        lignes.push_back(std::move(l));
    }
    std::string tampon = "reste d'une écriture précédente";
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, lignes.size()}) {
        const std::vector<LigneHistorique> partie(lignes.begin(), lignes.begin() + static_cast<long>(n));
        commun::Json tableau = commun::Json::array();
        for (const auto& l : partie)
            tableau.push_back(json_ligne_historique(l));
        const auto attendu = tableau.dump(-1, ' ', false, commun::Json::error_handler_t::replace);
        json_historique(partie, tampon);
        EXPECT_EQ(tampon, attendu) << n;
        EXPECT_EQ(json_historique(partie), attendu) << n;
    }
}

TEST_F(ListesScellees, HistoriqueMisDeCote) {
    auto remplacer = [](std::string texte, std::string_view de, std::string_view par) {
        texte.replace(texte.find(de), de.size(), par);
        return "[" + texte + "]";
    };
    const std::string l(ligne_minimale);
    const std::string cas[] = {
        remplacer(l, R"(,"note":false)", ""),
        remplacer(l, R"("sens":"entrant")", R"("sens":"Entrant")"),
        remplacer(l, R"("issue":"ABOUTI")", R"("issue":"abouti")"),
        remplacer(l, R"("dureeSecondes":12)", R"("dureeSecondes":12.0)"),
        remplacer(l, R"("dureeSecondes":12)", R"("dureeSecondes":-1)"),
        remplacer(l, R"("id":"a1")", R"("id":"a1","id":"a2")"),
        remplacer(l, R"("vu":true)", R"("vu":1)"),
        "[" + l + "] x",
        "[" + l + ",{}]",
        l,
        "",
    };
    for (const auto& texte : cas) {
        SCOPED_TRACE(texte);
        fs::remove(dossier.chemin() / "historique.illisible");
        EXPECT_TRUE(historique(texte).empty());
        EXPECT_TRUE(mis_de_cote("historique"));
    }
}

TEST_F(ListesScellees, EnveloppeIllisible) {
    // Zero bytes, and a file sealed under another key.
    dossier.ecrire("noms.kzv", "");
    EXPECT_TRUE(charger_liste_scellee(dossier.chemin() / "noms.kzv", cle, lire_cache_noms).empty());
    EXPECT_TRUE(mis_de_cote("noms"));
    CleScellement autre{};
    autre.fill(7);
    sceller("file.kzv", R"({"elements":[]})", autre);
    EXPECT_TRUE(charger_liste_scellee(dossier.chemin() / "file.kzv", cle, lire_file_evenements).empty());
    EXPECT_TRUE(mis_de_cote("file"));
    // An older set-aside file stays: the new one takes the next free name.
    const auto taille_premiere = fs::file_size(dossier.chemin() / "file.illisible");
    sceller("file.kzv", "pas du json");
    EXPECT_TRUE(charger_liste_scellee(dossier.chemin() / "file.kzv", cle, lire_file_evenements).empty());
    EXPECT_TRUE(mis_de_cote("file"));
    EXPECT_EQ(fs::file_size(dossier.chemin() / "file.illisible"), taille_premiere);
    EXPECT_EQ(fs::file_size(dossier.chemin() / "file-2.illisible"), 11 + surcout_scellement);
}

TEST_F(ListesScellees, FichierAbsentOuInaccessibleLaisseEnPlace) {
    EXPECT_TRUE(charger_liste_scellee(dossier.chemin() / "file.kzv", cle, lire_file_evenements).empty());
    fs::create_directory(dossier.chemin() / "televersements.kzv");
    EXPECT_TRUE(
        charger_liste_scellee(dossier.chemin() / "televersements.kzv", cle, lire_televersements).empty());
    EXPECT_TRUE(fs::is_directory(dossier.chemin() / "televersements.kzv"));
    EXPECT_FALSE(fs::exists(dossier.chemin() / "file.illisible"));
    EXPECT_FALSE(fs::exists(dossier.chemin() / "televersements.illisible"));
}

TEST_F(ListesScellees, CacheDesNoms) {
    auto charger = [&](std::string_view clair) {
        return charger_liste_scellee(sceller("noms.kzv", clair), cle, lire_cache_noms);
    };
    EXPECT_TRUE(charger(R"({"entrees":{}})").empty());
    EXPECT_TRUE(fs::exists(dossier.chemin() / "noms.kzv"));
    const auto noms = charger(
        R"({"entrees":{"+262692000000":{"nom":"Ancien","vu":1},"0692":{"nom":"B","vu":-5,"fiche":"c1"},)"
        R"("+262692000000":{"nom":"Récent","vu":2,"fiche":null}},"autre":0})");
    EXPECT_EQ(noms, (std::map<std::string, EntreeNom>{{"+262692000000", {"Récent", 2, std::nullopt}},
                                                      {"0692", {"B", -5, "c1"}}}));
    const auto texte = json_cache_noms(noms);
    EXPECT_EQ(
        texte,
        R"({"entrees":{"+262692000000":{"nom":"Récent","vu":2},"0692":{"nom":"B","vu":-5,"fiche":"c1"}}})");

    for (std::string_view mauvais :
         {"{}", R"({"entrees":[]})", R"({"entrees":{"1":{"nom":"A"}}})",
          R"({"entrees":{"1":{"nom":"A","vu":1,"vu":2}}})", R"({"entrees":{},"entrees":{}})"}) {
        SCOPED_TRACE(mauvais);
        fs::remove(dossier.chemin() / "noms.illisible");
        EXPECT_TRUE(charger(mauvais).empty());
        EXPECT_TRUE(mis_de_cote("noms"));
    }
}

TEST_F(ListesScellees, FileDEvenementsEtTeleversements) {
    const std::string element =
        R"({"idEvenement":"e","idAppel":"a","typeEvenement":"AUTRE","corps":"{\"x\":1}","tentatives":4294967295,"prochainEssai":-3})";
    auto file = [&](const std::string& clair) {
        return charger_liste_scellee(sceller("file.kzv", clair), cle, lire_file_evenements);
    };
    const auto elements = file(R"({"elements":[)" + element + "]}");
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0], (ElementFile{"e", "a", "AUTRE", "{\"x\":1}", 4294967295u, -3}));
    EXPECT_EQ(json_file_evenements(elements), R"({"elements":[)" + element + "]}");
    EXPECT_TRUE(file(R"({"elements":[{"idEvenement":"e","idAppel":"a","typeEvenement":"FIN","corps":"",)"
                     R"("tentatives":4294967296,"prochainEssai":0}]})")
                    .empty());
    EXPECT_TRUE(mis_de_cote("file"));
    EXPECT_TRUE(file("{}").empty());

    const std::string sans_serveur =
        R"({"idAppel":"a","fichier":"/d/a.flac.kzv","nomFichier":"a.flac","taille":10,"empreinte":"h",)"
        R"("tentatives":0,"prochainEssai":0,"accepte":false,"creeLe":5})";
    auto televersements = [&](const std::string& clair) {
        return charger_liste_scellee(sceller("televersements.kzv", clair), cle, lire_televersements);
    };
    const auto t = televersements("[" + sans_serveur + "]");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id_serveur, std::nullopt);
    EXPECT_EQ(t[0].cree_le, 5);
    EXPECT_EQ(
        json_televersements(t),
        R"([{"idAppel":"a","fichier":"/d/a.flac.kzv","nomFichier":"a.flac","taille":10,"empreinte":"h",)"
        R"("idServeur":null,"tentatives":0,"prochainEssai":0,"accepte":false,"creeLe":5}])");
    std::string sans_date = sans_serveur;
    sans_date.replace(sans_date.find(R"(,"creeLe":5)"), 11, "");
    EXPECT_TRUE(televersements("[" + sans_date + "]").empty());
    EXPECT_TRUE(mis_de_cote("televersements"));
}

TEST_F(ListesScellees, ChargementsIndependants) {
    sceller("historique.kzv", "[{]");
    sceller("noms.kzv", R"({"entrees":{"1":{"nom":"A","vu":1}}})");
    EXPECT_TRUE(
        charger_liste_scellee(dossier.chemin() / "historique.kzv", cle, lire_lignes_historique).empty());
    EXPECT_EQ(charger_liste_scellee(dossier.chemin() / "noms.kzv", cle, lire_cache_noms).size(), 1u);
    EXPECT_TRUE(mis_de_cote("historique"));
    EXPECT_TRUE(fs::exists(dossier.chemin() / "noms.kzv"));
}

}  // namespace
}  // namespace tarvenn
