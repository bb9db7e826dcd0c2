#include <numeric>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commun/tables_enregistrements.h"
#include "fakes/dossier_temporaire.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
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
    // The members in the order they have always been written, the optional ones present.
    EXPECT_EQ(json_historique(std::vector{autre[0]}),
              R"([{"fiche":"f","id":"b","sens":"sortant","numero":null,"nom":"Zoé","debut":" x ",)"
              R"("dureeSecondes":18446744073709551615,"issue":"OCCUPE","manque":true,"vu":false,)"
              R"("enregistrement":"local","note":true,"agenceAppelee":"S","organisation":"O","video":true,)"
              R"("appelService":"svc"}])");
    EXPECT_EQ(json_historique(std::vector{autre[1]}),
              R"([{"id":"a1","sens":"entrant","numero":null,"nom":null,"debut":"2026-05-04T10:15:00Z",)"
              R"("dureeSecondes":12,"issue":"ABOUTI","manque":false,"vu":true,"enregistrement":"aucun",)"
              R"("note":false}])");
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

// Each stored list is written from the table it is read with: every record reached from a list has a row per
// member, and each row writes its member. A member added without its row, in a list's record or in one
// below it, fails here; with its row, it is read and written back alike.
TEST(TablesDesListes, UneTableParListe) {
    const essai::Parcours parcours[] = {
        essai::parcourir_depuis<std::vector<LigneHistorique>>(), essai::parcourir_depuis<CacheNoms>(),
        essai::parcourir_depuis<File>(), essai::parcourir_depuis<std::vector<Televersement>>()};
    for (const auto& p : parcours) {
        EXPECT_FALSE(p.enregistrements.empty());
        for (const auto& e : p.enregistrements) {
            EXPECT_EQ(e.membres, e.cles.size()) << e.nom;
            EXPECT_TRUE(e.tout_ecrit) << e.nom;
        }
        EXPECT_TRUE(p.sans_table.empty()) << testing::PrintToString(p.sans_table);
    }
    EXPECT_TRUE(parcours[1].vu("EntreeNom"));
    EXPECT_TRUE(parcours[2].vu("ElementFile"));

    // With every member that may be left out set, each record writes exactly its table's keys, in the tree
    // and in the text alike, and reads back the same.
    const auto verifier = [](const auto& r) {
        using R = std::remove_cvref_t<decltype(r)>;
        std::vector<std::string> table, arbre, texte;
        for (const auto& c : enregistrement_json(commun::TypeJson<R>{}).champs)
            table.emplace_back(c.cle);
        const auto valeur = commun::valeur_json(r);
        for (const auto& [cle, v] : valeur.items())
            arbre.push_back(cle);
        const auto ecrit = commun::texte_json(r);
        const auto relu = commun::Json::parse(ecrit);
        for (const auto& [cle, v] : relu.items())
            texte.push_back(cle);
        EXPECT_EQ(arbre, table) << ecrit;
        EXPECT_EQ(texte, table) << ecrit;
        EXPECT_EQ(commun::lire_texte_json<R>(ecrit).value(), r) << ecrit;
    };
    LigneHistorique ligne;
    ligne.fiche = ligne.numero = ligne.nom = ligne.agence_appelee = ligne.organisation = ligne.appel_service = "x";
    ligne.video = true;
    verifier(ligne);
    const EntreeNom entree{"Zoé", -5, "fiche"};
    verifier(entree);
    verifier(CacheNoms{{{"0692", entree}}});
    const ElementFile element{"e", "a", "FIN", "{}", 3, -3};
    verifier(element);
    verifier(File{{element}});
    verifier(Televersement{"a", "/d/a.flac.kzv", "a.flac", 10, "h", "srv", 2, 7, true, 5});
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

// The part of the history kept while the file is opened is the same however its text comes in pieces, and
// is bounded by the lines read: what follows the cut, the array's end or a first character that is not an
// array is not kept.
TEST(TeteDeTableau, MemePartQuelsQueSoientLesMorceaux) {
    struct Cas {
        std::string texte;
        std::string gardee;  // for the first 2 elements
    };
    const Cas cas[] = {
        {R"( [{"a":"],[{,\"\\"},[1,[2]],"x",4,5])", R"( [{"a":"],[{,\"\\"},[1,[2]]])"},
        {R"([1,{"b":[]}] )", R"([1,{"b":[]}] )"},
        {R"([1] x, et bien d'autres choses)", R"([1] x)"},
        {R"(  {"elements":[1,2,3]})", R"(  {)"},
        {R"(["pas fini)", R"(["pas fini)"},
        {"[]", "[]"},
        {"", ""},
    };
    for (const auto& c : cas) {
        for (std::size_t morceau : {std::size_t{1}, std::size_t{2}, std::size_t{5}, c.texte.size() + 1}) {
            reglages::TeteDeTableau tete(2);
            const auto octets = std::span(reinterpret_cast<const std::uint8_t*>(c.texte.data()), c.texte.size());
            for (std::size_t i = 0; i < octets.size(); i += morceau)
                tete.ajouter(octets.subspan(i, std::min(morceau, octets.size() - i)));
            const auto gardee = std::move(tete).prendre();
            EXPECT_EQ(std::string(gardee.begin(), gardee.end()), c.gardee) << c.texte << " / " << morceau;
        }
    }
}

// A history longer than the cap whose seal fails past the lines read (a byte changed near its end) is set
// aside and told, as a damaged file of any length is.
TEST_F(ListesScellees, HistoriqueAlterePasseLePlafond) {
    std::string texte = "[";
    for (std::size_t i = 0; i < historique_max + 500; ++i)
        texte += (i ? "," : "") + std::string(ligne_minimale);
    texte += "]";
    const auto chemin = sceller("historique.kzv", texte);
    auto octets = coffre::charger_fichier_entier(chemin).value();
    octets[octets.size() - surcout_scellement - 3] ^= 1;
    ASSERT_TRUE(coffre::ecrire_fichier_atomique(chemin, octets));
    coffre::prendre_fichiers_mis_de_cote();
    EXPECT_TRUE(charger_liste_scellee(chemin, cle, lire_lignes_historique).empty());
    EXPECT_TRUE(mis_de_cote("historique"));
    const auto dites = coffre::prendre_fichiers_mis_de_cote();
    ASSERT_EQ(dites.size(), 1u);
    EXPECT_EQ(dites[0].fichier, "historique.kzv");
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
