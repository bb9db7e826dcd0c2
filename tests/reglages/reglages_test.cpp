/*
 * Checks that settings survive the trip between the Reglages record, the JSON text of the file and
 * a parsed JSON value. Text goes in through lire_reglages_fichier and a value through
 * lire_reglages_valeur; they come back out through texte_reglages and json_reglages_valeur, and
 * ecrire_reglages puts the text on disk. One literal, fichier_par_defaut, fixes the exact layout
 * of the default file, and the helper lu turns a text into a record for most comparisons. The
 * later tests compare key lists, so that the per-record tables, the written objects and the
 * described shapes stay in step.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commun/json_forme.h"
#include "commun/tables_enregistrements.h"
#include "fakes/dossier_temporaire.h"
#include "reglages/ecriture_reglages.h"
#include "reglages/lecture_reglages.h"

namespace tarvenn {
namespace {

using commun::Json;

// Compared byte for byte with the writer's output, so member order, two-space indents and the lack
// of a final newline all count. A new setting or a changed default must be entered here at its
// place.
constexpr std::string_view fichier_par_defaut = R"({
  "theme": "systeme",
  "enregistrement": "jamais",
  "supprimerApresEnvoi": true,
  "numeroQor": "",
  "ouvrirFicheAutomatiquement": false,
  "notifications": true,
  "demarrerAvecWindows": true,
  "demarrageAutoImpose": true,
  "miniToujoursDessus": true,
  "raccourcis": {
    "decrocher": "Ctrl+Alt+D",
    "raccrocher": "Ctrl+Alt+H",
    "muet": "Ctrl+Alt+M",
    "composer": "Ctrl+Alt+K",
    "transferer": "Ctrl+Alt+T"
  },
  "peripheriques": {
    "micro": null,
    "hautParleur": null,
    "sonnerie": null
  },
  "indicatif": "+262",
  "favoris": [],
  "miseAJourAuto": true,
  "reseau": {
    "stun": "",
    "turn": "",
    "turnUtilisateur": "",
    "ice": false,
    "keepalive": 0
  },
  "renvoi": "",
  "nePasDeranger": false,
  "nePasDerangerJusqua": null,
  "mobileRenvoi": "",
  "renvoiMobileSiSansReponse": false,
  "volumeSonnerie": 70,
  "gainMicro": 0,
  "annuaireTransfert": [],
  "identificationAppelant": true,
  "adresseIdentification": "https://dorsaline.example",
  "ligneSortante": null,
  "presence": "disponible",
  "presenceNote": null,
  "presenceJusqua": null,
  "sonnerieMotif": "carillon",
  "heuresCalmes": {
    "actif": false,
    "debut": "20:00",
    "fin": "07:00"
  },
  "grandTexte": false,
  "doubleAppel": true
})";

// Reads a text that is expected to be valid. The message after EXPECT_TRUE is only evaluated on
// failure, which is what permits calling error() there. After a failed read the test carries on
// with a blank record, so the caller's own comparison still runs.
Reglages lu(std::string_view texte) {
    auto r = lire_reglages_fichier(texte);
    EXPECT_TRUE(r.has_value()) << texte << " : " << r.error();
    return r.value_or(Reglages{});
}

// The literal is tested both ways, written and read, then an empty object must give the same
// record. In the last text "Theme" with a capital is an unknown key: matching is case-sensitive,
// so "clair" is ignored and the default theme stays.
TEST(Reglages, FichierParDefaut) {
    EXPECT_EQ(texte_reglages(reglages_par_defaut()), fichier_par_defaut);
    EXPECT_EQ(lu(fichier_par_defaut), reglages_par_defaut());
    EXPECT_EQ(lu("{}"), reglages_par_defaut());
    EXPECT_EQ(lu(R"( {"inconnu": {"a": [1, {"b": null}]}, "Theme": "clair"} )"), reglages_par_defaut());
}

// Inside a nested record the rule differs by member. Here transferer is absent and takes its
// default Ctrl+Alt+T, while FautesDeLecture shows that an absent decrocher is refused. An empty
// string is a value of its own: decrocher stays "" and does not fall back to Ctrl+Alt+D.
TEST(Reglages, MembresManquantsOuNuls) {
    auto a = lu(R"({"raccourcis": {"decrocher": "", "raccrocher": "F1", "muet": "F2", "composer": "F3"}})");
    EXPECT_EQ(a.raccourcis, (Raccourcis{"", "F1", "F2", "F3", "Ctrl+Alt+T"}));
    EXPECT_EQ(lu(R"({"reseau": {"ice": true}})").reseau, (Reseau{"", "", "", "", true, 0}));
    // 4294967295 is the largest 32-bit unsigned value; one more is refused in FautesDeLecture.
    EXPECT_EQ(lu(R"({"reseau": {"keepalive": 4294967295}})").reseau.keepalive, 4294967295u);
    EXPECT_EQ(lu(R"({"heuresCalmes": {"actif": true}})").heures_calmes,
              (HeuresCalmes{true, "20:00", "07:00"}));
    EXPECT_EQ(lu(R"({"presenceNote": null})").presence_note, std::nullopt);
    EXPECT_EQ(lu(R"({"peripheriques": {"micro": "alsa_input.usb"}})").peripheriques,
              (ChoixPeripheriques{"alsa_input.usb", std::nullopt, std::nullopt}));
    // 255 and -128 are the ends of the 8-bit ranges, unsigned for the volume and signed for the
    // gain, so both must pass unclamped.
    EXPECT_EQ(lu(R"({"volumeSonnerie": 255, "gainMicro": -128})").volume_sonnerie, 255);
    EXPECT_EQ(lu(R"({"gainMicro": -128})").gain_micro, -128);

    // Explicit nulls for statut and agence read the same as absent members. Written back, the
    // entry drops them and gains genre with its default, conseiller, so the output is not a copy
    // of the input.
    const auto d =
        lu(R"({"annuaireTransfert": [{"nom": "Zoé", "numero": "101", "statut": null, "agence": null}]})");
    ASSERT_EQ(d.annuaire_transfert.size(), 1u);
    Destinataire attendu;
    attendu.nom = "Zoé";
    attendu.numero = "101";
    EXPECT_EQ(d.annuaire_transfert[0], attendu);
    EXPECT_EQ(json_destinataire(d.annuaire_transfert[0]).dump(),
              R"({"nom":"Zoé","numero":"101","genre":"conseiller"})");
}

// The value reader's texts reach the user; the file reader's end with the place of the fault.
TEST(Reglages, FautesDeLecture) {
    // Each case holds the input, the message expected from the value reader, and the message
    // expected from the file reader, which adds the position.
    struct Cas {
        std::string_view texte, valeur, fichier;
    };
    // Columns count from 1 and point at the last character of the faulty value. In {"theme":
    // "Clair"} the value fills columns 11 to 17, hence 17. For a missing field it is the closing
    // brace of the object that lacks it: column 17 for {"raccourcis": {}}.
    const Cas cas[] = {
        {R"({"theme": "Clair"})", "unknown variant `Clair`, expected one of `systeme`, `clair`, `sombre`",
         "unknown variant `Clair`, expected one of `systeme`, `clair`, `sombre` at line 1 column 17"},
        {R"({"volumeSonnerie": 256})", "invalid value: integer `256`, expected u8",
         "invalid value: integer `256`, expected u8 at line 1 column 22"},
        {R"({"volumeSonnerie": -1})", "invalid value: integer `-1`, expected u8",
         "invalid value: integer `-1`, expected u8 at line 1 column 21"},
        {R"({"volumeSonnerie": 70.0})", "invalid type: floating point `70.0`, expected u8",
         "invalid type: floating point `70.0`, expected u8 at line 1 column 23"},
        {R"({"gainMicro": 128})", "invalid value: integer `128`, expected i8",
         "invalid value: integer `128`, expected i8 at line 1 column 17"},
        {R"({"reseau": {"keepalive": 4294967296}})", "invalid value: integer `4294967296`, expected u32",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 35"},
        {R"({"notifications": null})", "invalid type: null, expected a boolean",
         "invalid type: null, expected a boolean at line 1 column 22"},
        {R"({"raccourcis": {}})", "missing field `decrocher`",
         "missing field `decrocher` at line 1 column 17"},
        {R"({"favoris": [{"nom": "A"}]})", "missing field `numero`",
         "missing field `numero` at line 1 column 25"},
        {R"({"raccourcis": "Ctrl"})", "invalid type: string \"Ctrl\", expected struct Raccourcis",
         "invalid type: string \"Ctrl\", expected struct Raccourcis at line 1 column 21"},
        {R"({"nePasDerangerJusqua": 5})",
         "invalid type: integer `5`, expected an RFC 3339 formatted date and time string",
         "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column "
         "25"},
        {"5", "invalid type: integer `5`, expected struct Reglages",
         "invalid type: integer `5`, expected struct Reglages at line 1 column 1"},
    };
    for (const auto& c : cas) {
        // Names the input in every failure below, since the assertions themselves only show the
        // messages.
        SCOPED_TRACE(c.texte);
        const auto fichier = lire_reglages_fichier(c.texte);
        ASSERT_FALSE(fichier.has_value());
        EXPECT_EQ(fichier.error(), c.fichier);
        // The same text is parsed first and then read as a value. A parsed value no longer knows
        // its place in the text, so this message has no line or column.
        const auto valeur = lire_reglages_valeur(Json::parse(c.texte));
        ASSERT_FALSE(valeur.has_value());
        EXPECT_EQ(valeur.error(), c.valeur);
    }
}

TEST(Reglages, FichierIllisible) {
    EXPECT_EQ(lire_reglages_valeur(Json::array()).error(),
              "invalid type: sequence, expected struct Reglages");
    EXPECT_TRUE(
        lire_reglages_fichier("[]").error().starts_with("invalid type: sequence, expected struct Reglages"));
    // These inputs cover empty text, plain words, valid JSON of the wrong kind, a cut-off object
    // and extra characters after a complete one. Only the refusal is checked, not the wording.
    for (std::string_view texte : {"", "pas du json", "null", "true", "\"x\"", "{} x", "{\"theme\":", "{}}"})
        EXPECT_FALSE(lire_reglages_fichier(texte).has_value()) << texte;
    EXPECT_EQ(lire_reglages_fichier("{}  \n x").error(), "trailing characters at line 2 column 2");
    // The 24 characters kept are the message up to the space after the field name, which leaves
    // the position out of the comparison. A repeated key is an error; neither value wins.
    EXPECT_EQ(lire_reglages_fichier(R"({"theme": "clair", "theme": "sombre"})").error().substr(0, 24),
              "duplicate field `theme` ");
    // Spaces, tabs and line ends after the object are accepted, unlike the x above.
    EXPECT_EQ(lu("{}\n\t \r\n"), reglages_par_defaut());
}

TEST(Reglages, DatesEnUtc) {
    // The member lu is the input text of a case; outside this struct, lu is still the reading
    // helper, and the loop uses both.
    struct Cas {
        std::string_view lu, ecrit;
    };
    // Offsets are folded into UTC: 10:00 at +02:00 becomes 08:00, and 08:00 at -01:30 becomes
    // 09:30. A zero fraction disappears, while the others come out with 3, 6 or 9 digits.
    // Lower-case t and z, a space as separator and the suffix utc are accepted on reading but
    // never written in these cases.
    const Cas cas[] = {
        {"2026-05-04T10:00:00+02:00", "2026-05-04T08:00:00Z"},
        {"2026-05-04t08:00:00.250z", "2026-05-04T08:00:00.250Z"},
        {"2026-05-04 08:00:00.000Z", "2026-05-04T08:00:00Z"},
        {"2026-05-04T08:00:00.000001utc", "2026-05-04T08:00:00.000001Z"},
        {"2026-05-04T08:00:00.123456789-01:30", "2026-05-04T09:30:00.123456789Z"},
    };
    for (const auto& c : cas) {
        const auto r = lu(std::string(R"({"nePasDerangerJusqua": ")") + std::string(c.lu) + "\"}");
        EXPECT_EQ(json_reglages_valeur(r)["nePasDerangerJusqua"], c.ecrit) << c.lu;
    }
    // A date without a time is refused, not taken as midnight.
    EXPECT_FALSE(lire_reglages_fichier(R"({"nePasDerangerJusqua": "2026-05-04"})").has_value());
}

TEST(Reglages, EcritureEtRelecture) {
    Reglages r;
    r.theme = Theme::sombre;
    r.enregistrement = ChoixEnregistrement::demande;
    r.numero_qor = "Qor \"assistant\"\\\n\t\x01\x7f";
    r.favoris = {{"Élodie Hoarau", "+262692000000"}};
    r.reseau.turn_mot_de_passe = "secret";
    // Seconds since 1970, then nanoseconds: 1777881600 is 2026-05-04 08:00:00 UTC, and 250000000
    // gives the .250 searched for below.
    r.ne_pas_deranger_jusqua = commun::Instant{1777881600, 250000000};
    r.volume_sonnerie = 0;
    r.gain_micro = -12;
    Destinataire accueil;
    accueil.nom = "Accueil";
    accueil.numero = "100";
    accueil.genre = GenreDestinataire::agence;
    accueil.agence = "Saint-Denis";
    accueil.transferts_seulement = true;
    accueil.joignable = false;
    // The missing note and the empty warning must stay distinct: inside a status the first is
    // written as null and the second as "".
    accueil.statut = StatutDestinataire{"Occupé", "rouge", std::nullopt, "12:00", ""};
    r.annuaire_transfert = {accueil};
    r.ligne_sortante = "2";
    const auto texte = texte_reglages(r);
    EXPECT_NE(texte.find("\n  \"numeroQor\": \"Qor \\\"assistant\\\"\\\\\\n\\t\\u0001\x7f\",\n"),
              std::string::npos);
    EXPECT_NE(texte.find("\"nom\": \"Élodie Hoarau\""), std::string::npos);
    EXPECT_NE(texte.find("\"turnMotDePasse\": \"secret\""), std::string::npos);
    EXPECT_NE(texte.find("\"nePasDerangerJusqua\": \"2026-05-04T08:00:00.250Z\""), std::string::npos);
    // The indents inside this raw string belong to the expectation; reformatting it would break
    // the match.
    EXPECT_NE(texte.find(R"("statut": {
        "libelle": "Occupé",
        "ton": "rouge",
        "note": null,
        "jusqua": "12:00",
        "avertissement": ""
      })"),
              std::string::npos);
    EXPECT_EQ(texte.back(), '}');
    EXPECT_EQ(lu(texte), r);
    EXPECT_EQ(lire_reglages_valeur(json_reglages_valeur(r)).value(), r);
    // Both sides are dumped without indents, so only content and member order are compared, not
    // layout.
    EXPECT_EQ(json_reglages_valeur(r).dump(), Json::parse(texte).dump());
}

// The keys of a table, of a written object and of a described shape, in order.
template <class R>
std::vector<std::string> cles_table() {
    // The unqualified call in this template is resolved from its argument's type, so each R
    // reaches its own table. The keys are copied into strings so that the three helpers return
    // lists that compare directly.
    std::vector<std::string> cles;
    for (const auto& c : enregistrement_json(commun::TypeJson<R>{}).champs)
        cles.emplace_back(c.cle);
    return cles;
}
std::vector<std::string> cles_objet(const Json& objet) {
    std::vector<std::string> cles;
    for (const auto& [cle, valeur] : objet.items())
        cles.push_back(cle);
    return cles;
}
template <class R>
std::vector<std::string> cles_forme() {
    std::vector<std::string> cles;
    for (const auto& c : commun::forme_json(commun::TypeJson<R>{}).champs)
        cles.emplace_back(c.cle);
    return cles;
}

// Each settings record has one table: a row per member, the file and the snapshot written from it (every
// row, in its order), the page's map described from it. A member added to a record without its row, or a
// row left out of the writing or the shape, fails here, in the settings record or in any record below it.
TEST(Reglages, UneTableParEnregistrement) {
    using commun::TypeJson;
    const auto parcours = essai::parcourir_depuis<Reglages>();
    for (const auto& e : parcours.enregistrements) {
        EXPECT_EQ(e.membres, e.cles.size()) << e.nom;
        EXPECT_TRUE(e.tout_ecrit) << e.nom;
    }
    EXPECT_TRUE(parcours.sans_table.empty()) << testing::PrintToString(parcours.sans_table);
    // The walk goes down to the deepest record (a directory entry's status, inside an optional in a list).
    EXPECT_TRUE(parcours.vu("StatutDestinataire"));

    // Every member that may be left out of the writing is set.
    Reglages r = reglages_par_defaut();
    // The default text has no turnMotDePasse key. Without a password here, the written reseau
    // object could not show every row of its table.
    r.reseau.turn_mot_de_passe = "secret";
    Destinataire d{
        "Accueil",     "100",  GenreDestinataire::agence,
        "Saint-Denis", "Nord", "Cabinet",
        true,          true,   StatutDestinataire{"Occupé", "rouge", "note", "12:00", "attention"}};
    r.annuaire_transfert = {d};
    // Both lists are empty by default; one entry in each gives the [0] look-ups below an object to
    // inspect.
    r.favoris = {{"Élodie", "0692000000"}};
    const Json ecrit = json_reglages_valeur(r);
    // Comparing vectors checks the order as well as the presence of the keys, one record type at a
    // time.
    EXPECT_EQ(cles_objet(ecrit), cles_table<Reglages>());
    EXPECT_EQ(cles_forme<Reglages>(), cles_table<Reglages>());
    EXPECT_EQ(cles_objet(ecrit["raccourcis"]), cles_table<Raccourcis>());
    EXPECT_EQ(cles_objet(ecrit["peripheriques"]), cles_table<ChoixPeripheriques>());
    EXPECT_EQ(cles_objet(ecrit["favoris"][0]), cles_table<Favori>());
    EXPECT_EQ(cles_objet(ecrit["reseau"]), cles_table<Reseau>());
    EXPECT_EQ(cles_objet(ecrit["annuaireTransfert"][0]), cles_table<Destinataire>());
    EXPECT_EQ(cles_objet(ecrit["annuaireTransfert"][0]["statut"]), cles_table<StatutDestinataire>());
    EXPECT_EQ(cles_objet(ecrit["heuresCalmes"]), cles_table<HeuresCalmes>());
    EXPECT_EQ(lu(texte_reglages(r)), r);
}

TEST(Reglages, EnregistrementAtomique) {
    fakes::DossierTemporaire d;
    const auto chemin = d.chemin() / "reglages.json";
    Reglages r;
    r.grand_texte = true;
    ASSERT_TRUE(ecrire_reglages(chemin, r).has_value());
    // Opened in binary so that the bytes on disk are compared as they are.
    std::ifstream f(chemin, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), texte_reglages(r));
    // No reglages.tmp may remain beside the finished file after a successful write.
    EXPECT_FALSE(std::filesystem::exists(d.chemin() / "reglages.tmp"));
    // Equality, not a mask: the owner can read and write, and any further permission bit fails the
    // test.
    EXPECT_EQ(std::filesystem::status(chemin).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A folder where the file goes: the write fails with a French text.
    std::filesystem::create_directories(d.chemin() / "autre.json" / "dedans");
    // The message carries the file name alone, not its whole path.
    EXPECT_EQ(ecrire_reglages(d.chemin() / "autre.json", reglages_par_defaut()).error(),
              "enregistrement de autre.json impossible : un dossier porte ce nom");
    EXPECT_EQ(lu(texte_reglages(r)), r);
}

}  // namespace
}  // namespace tarvenn
