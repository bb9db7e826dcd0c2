/*
 * Reads parsed JSON into C++ records through tables that pair each key with a member, and checks
 * both the values and the exact error texts. Each test type has a lire_json overload in this
 * namespace, which the library templates reach by argument-dependent lookup, so a record's reader
 * leads on to those of its members. lire_valeur_json starts from a parsed value and gives errors
 * without a position, while lire_texte_json starts from text and adds line and column. Ton, Ligne
 * and Fiche keep their tables as values, which also lets forme_json describe them.
 */
#include "commun/json_lecture.h"
#include "commun/json_membres.h"

#include <gtest/gtest.h>

namespace essai {

using tarvenn::commun::ContexteLecture;
using tarvenn::commun::Json;
using tarvenn::commun::ResultatLecture;
using namespace tarvenn::commun;

// A small settings-like record, read the way a module's own reader would be written.
enum class Theme { systeme, clair, sombre };

struct Raccourcis {
    std::string decrocher, raccrocher, transferer = "Ctrl+Alt+T";
};

struct Favori {
    std::string nom, numero;
};

struct Reseau {
    std::string stun;
    bool ice = false;
    std::uint32_t keepalive = 0;
};

// The initial values are what a missing key leaves in place: without its key, volume reads as 70
// and notifications as on.
struct Reglages {
    Theme theme = Theme::systeme;
    bool notifications = true;
    // Two initializers for three members: transferer falls back on its own default, Ctrl+Alt+T.
    Raccourcis raccourcis{"Ctrl+Alt+D", "Ctrl+Alt+H"};
    std::vector<Favori> favoris;
    Reseau reseau;
    std::optional<Instant> jusqua;
    std::uint8_t volume = 70;
    std::int8_t gain = 0;
    std::optional<std::string> note;
    std::uint64_t compteur = 0;
    std::map<std::string, std::string> noms;
};

// The word must match the table exactly, so Clair is refused for clair, and the error lists the
// words in table order.
ResultatLecture lire_json(const Json& v, Theme& t, const ContexteLecture& c) {
    return lire_mot(v, t, c,
                    {{"systeme", Theme::systeme}, {"clair", Theme::clair}, {"sombre", Theme::sombre}});
}

// champ makes a key required and champ_defaut lets it be absent. With no form given, an array is
// refused: ["A", "B"] is an invalid type here.
ResultatLecture lire_json(const Json& v, Raccourcis& r, const ContexteLecture& c) {
    return lire_enregistrement(v, r, c, "struct Raccourcis",
                               {
                                   champ("decrocher", &Raccourcis::decrocher),
                                   champ("raccrocher", &Raccourcis::raccrocher),
                                   champ_defaut("transferer", &Raccourcis::transferer),
                               });
}

// This form also accepts an array, whose elements fill the fields in table order: ["Jo", "123"]
// gives nom Jo and numero 123. Reordering the table would change what such arrays mean, and the
// element count must be exactly 2.
ResultatLecture lire_json(const Json& v, Favori& f, const ContexteLecture& c) {
    return lire_enregistrement(v, f, c, "struct Favori",
                               {champ("nom", &Favori::nom), champ("numero", &Favori::numero)},
                               FormeEnregistrement::objet_ou_tableau);
}

// Each field may be absent, so an empty object is a valid Reseau; a key that is present must still
// have the right type and range.
ResultatLecture lire_json(const Json& v, Reseau& r, const ContexteLecture& c) {
    return lire_enregistrement(v, r, c, "struct Reseau",
                               {
                                   champ_defaut("stun", &Reseau::stun),
                                   champ_defaut("ice", &Reseau::ice),
                                   champ_defaut("keepalive", &Reseau::keepalive),
                               });
}

// note uses champ yet may be absent, since an optional member that is missing reads as none. For
// raccourcis, the default covers the absence of the whole object; once the object is present its
// own required keys apply, so {"raccourcis": {}} fails on decrocher.
ResultatLecture lire_json(const Json& v, Reglages& r, const ContexteLecture& c) {
    return lire_enregistrement(v, r, c, "struct Reglages",
                               {
                                   champ_defaut("theme", &Reglages::theme),
                                   champ_defaut("notifications", &Reglages::notifications),
                                   champ_defaut("raccourcis", &Reglages::raccourcis),
                                   champ_defaut("favoris", &Reglages::favoris),
                                   champ_defaut("reseau", &Reglages::reseau),
                                   champ_defaut("jusqua", &Reglages::jusqua),
                                   champ_defaut("volume", &Reglages::volume),
                                   champ_defaut("gain", &Reglages::gain),
                                   champ("note", &Reglages::note),
                                   champ_defaut("compteur", &Reglages::compteur),
                                   champ_defaut("noms", &Reglages::noms),
                               });
}

// Json::parse throws on malformed text, so these inputs must be valid JSON; faults found by the
// readers come back as an error without a position.
std::expected<Reglages, std::string> lire(std::string_view json) {
    return lire_valeur_json<Reglages>(Json::parse(json));
}

TEST(JsonLecture, ObjetVideDonneLesValeursDeDepart) {
    // Unknown keys are skipped with whatever they contain, and the record keeps its starting
    // values.
    const auto r = lire(R"({"inconnu": [1, {"x": null}], "autre": 5})");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->theme, Theme::systeme);
    EXPECT_TRUE(r->notifications);
    EXPECT_EQ(r->raccourcis.decrocher, "Ctrl+Alt+D");
    EXPECT_EQ(r->volume, 70);
    EXPECT_FALSE(r->note.has_value());  // optional member: absent = none
    EXPECT_FALSE(r->jusqua.has_value());
}

TEST(JsonLecture, MembresLus) {
    const auto r = lire(R"({
        "theme": "sombre", "notifications": false,
        "raccourcis": {"decrocher": "A", "raccrocher": "B"},
        "favoris": [{"nom": "Marie", "numero": "+262692000000"}, ["Jo", "123"]],
        "reseau": {"ice": true}, "jusqua": "2026-05-04T10:00:00+02:00",
        "volume": 255, "gain": -128, "note": "été", "compteur": 18446744073709551615})");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->theme, Theme::sombre);
    EXPECT_FALSE(r->notifications);
    EXPECT_EQ(r->raccourcis.raccrocher, "B");
    EXPECT_EQ(r->raccourcis.transferer, "Ctrl+Alt+T");  // missing key with a default
    ASSERT_EQ(r->favoris.size(), 2u);
    EXPECT_EQ(r->favoris[1].numero, "123");  // record written as an array, where admitted
    EXPECT_TRUE(r->reseau.ice);
    EXPECT_EQ(r->reseau.stun, "");
    // The offset is applied on reading and the instant is printed in UTC: 10:00 at +02:00 is
    // 08:00Z.
    EXPECT_EQ(formater_rfc3339(*r->jusqua, Decimales::selon_besoin), "2026-05-04T08:00:00Z");
    EXPECT_EQ(r->volume, 255);
    EXPECT_EQ(r->gain, -128);
    EXPECT_EQ(r->note, "été");
    EXPECT_EQ(r->compteur, 18446744073709551615u);
}

TEST(JsonLecture, TextesDesFautes) {
    struct Cas {
        std::string_view json, erreur;
    };
    // The kind of value is judged before its range: 256 for a u8 is an invalid value, but 70.0 is
    // an invalid type even though it is whole. 18446744073709551616 falls in the second group
    // because, past the 64-bit unsigned maximum, the parser already stored it as floating point.
    // An array that is too short reports its length and the expected size, while one that is too
    // long reports that fewer elements were expected.
    const Cas cas[] = {
        {R"({"theme": "Clair"})", "unknown variant `Clair`, expected one of `systeme`, `clair`, `sombre`"},
        {R"({"theme": 1})", "invalid type: integer `1`, expected string or map"},
        {R"({"theme": {"clair": null}})", "invalid type: map, expected a string"},
        {R"({"volume": 256})", "invalid value: integer `256`, expected u8"},
        {R"({"volume": -1})", "invalid value: integer `-1`, expected u8"},
        {R"({"volume": 70.0})", "invalid type: floating point `70.0`, expected u8"},
        {R"({"volume": 1e2})", "invalid type: floating point `100.0`, expected u8"},
        {R"({"volume": "70"})", "invalid type: string \"70\", expected u8"},
        {R"({"gain": 128})", "invalid value: integer `128`, expected i8"},
        {R"({"gain": -129})", "invalid value: integer `-129`, expected i8"},
        {R"({"reseau": {"keepalive": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"reseau": {"keepalive": -1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"compteur": -1})", "invalid value: integer `-1`, expected u64"},
        {R"({"compteur": 18446744073709551616})",
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {R"({"notifications": null})", "invalid type: null, expected a boolean"},
        {R"({"notifications": "true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"note": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"raccourcis": {}})", "missing field `decrocher`"},
        {R"({"raccourcis": {"decrocher": "A"}})", "missing field `raccrocher`"},
        {R"({"raccourcis": 5})", "invalid type: integer `5`, expected struct Raccourcis"},
        {R"({"raccourcis": ["A", "B"]})", "invalid type: sequence, expected struct Raccourcis"},
        {R"({"favoris": {}})", "invalid type: map, expected a sequence"},
        {R"({"favoris": [{"nom": "x"}]})", "missing field `numero`"},
        {R"({"favoris": [["x"]]})", "invalid length 1, expected struct Favori with 2 elements"},
        {R"({"favoris": [["x", "1", "y"]]})", "invalid length 3, expected fewer elements in array"},
        {R"({"jusqua": 5})",
         "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
        {R"({"jusqua": "demain"})", "input contains invalid characters"},
        {"5", "invalid type: integer `5`, expected struct Reglages"},
        {"null", "invalid type: null, expected struct Reglages"},
        {"[]", "invalid type: sequence, expected struct Reglages"},
        {R"({"noms": ["a"]})", "invalid type: sequence, expected a map"},
        {R"({"noms": {"1": 1}})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cas) {
        const auto r = lire(c.json);
        ASSERT_FALSE(r.has_value()) << c.json;
        EXPECT_EQ(r.error(), c.erreur) << c.json;
    }
}

TEST(JsonLecture, PremiereFauteDansLOrdreDuTexteAvantLesClesManquantes) {
    // Values are read in the text's order; missing keys are only noticed at the end of their object.
    EXPECT_EQ(lire(R"({"volume": 300, "theme": "x"})").error(), "invalid value: integer `300`, expected u8");
    // The same two faults with the keys swapped: now theme is met first. This depends on Json
    // keeping members in text order.
    EXPECT_EQ(lire(R"({"theme": "x", "volume": 300})").error(),
              "unknown variant `x`, expected one of `systeme`, `clair`, `sombre`");
    // decrocher is missing too, but the bad value of raccrocher is met first.
    EXPECT_EQ(lire(R"({"raccourcis": {"raccrocher": 5}})").error(),
              "invalid type: integer `5`, expected a string");
}

TEST(JsonLecture, ValeursNullesSeulementPourLesFacultatifs) {
    const auto r = lire(R"({"note": null, "jusqua": null})");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->note.has_value());
    // A default covers an absent key, not a null one: null is a value, and of the wrong type for a
    // record.
    EXPECT_EQ(lire(R"({"raccourcis": null})").error(), "invalid type: null, expected struct Raccourcis");
}

TEST(JsonLecture, ListesPairesEtValeursQuelconques) {
    using Paires = std::optional<std::vector<std::pair<std::string, std::string>>>;
    struct Cas {
        std::string_view json, erreur;
    };
    // A pair is read from an array of exactly two elements. A string is not split into characters,
    // so "ab" is an invalid type and not the pair a, b.
    const Cas fautes[] = {
        {R"([["a"]])", "invalid length 1, expected a tuple of size 2"},
        {R"([[]])", "invalid length 0, expected a tuple of size 2"},
        {R"([["a", "b", "c"]])", "invalid length 3, expected fewer elements in array"},
        {R"([["a", 1]])", "invalid type: integer `1`, expected a string"},
        {R"(["ab"])", "invalid type: string \"ab\", expected a tuple of size 2"},
        {R"({"a": "b"})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : fautes) {
        const auto r = lire_valeur_json<Paires>(Json::parse(c.json));
        ASSERT_FALSE(r.has_value()) << c.json;
        EXPECT_EQ(r.error(), c.erreur) << c.json;
    }
    const auto bonnes = lire_valeur_json<Paires>(Json::parse(R"([["a", "b"], ["", "é"]])"));
    ASSERT_TRUE(bonnes.has_value()) << bonnes.error();
    EXPECT_EQ((*bonnes)->at(1).second, "é");
    // The outer value() unwraps the successful read and has_value() then asks the optional inside
    // it, which null left empty.
    EXPECT_FALSE(lire_valeur_json<Paires>(Json(nullptr)).value().has_value());

    // Bytes are read as a list of numbers; the first two fit and the third is over 255.
    const auto octets = lire_valeur_json<std::vector<std::uint8_t>>(Json::parse("[0, 255, 256]"));
    EXPECT_EQ(octets.error(), "invalid value: integer `256`, expected u8");

    const auto quelconque = lire_valeur_json<Json>(Json::parse(R"({"b": [null], "a": 1})"));
    EXPECT_EQ(quelconque->dump(), R"({"b":[null],"a":1})");
}

TEST(JsonLecture, TexteStrictAvecPositions) {
    struct Cas {
        std::string_view texte, erreur;
    };
    const Cas cas[] = {
        {"{\n  \"volume\": 256\n}", "invalid value: integer `256`, expected u8 at line 2 column 15"},
        {"{\n  \"theme\": \"Clair\"\n}",
         "unknown variant `Clair`, expected one of `systeme`, `clair`, `sombre` at line 2 column 18"},
        {"{\n  \"raccourcis\": {\n    \"decrocher\": \"A\"\n  }\n}",
         "missing field `raccrocher` at line 4 column 3"},
        {"{\n  \"favoris\": {}\n}", "invalid type: map, expected a sequence at line 2 column 13"},
        {"{\n  \"notifications\": true,\n  \"notifications\": false\n}",
         "duplicate field `notifications` at line 3 column 17"},
        {"{}\n\n x", "trailing characters at line 3 column 2"},
    };
    for (const auto& c : cas) {
        const auto r = lire_texte_json<Reglages>(c.texte);
        ASSERT_FALSE(r.has_value()) << c.texte;
        EXPECT_EQ(r.error(), c.erreur) << c.texte;
    }
    const auto bon = lire_texte_json<Reglages>("{\n  \"volume\": 5,\n  \"note\": null\n}\n");
    ASSERT_TRUE(bon.has_value()) << bon.error();
    EXPECT_EQ(bon->volume, 5);
}

TEST(JsonLecture, ClesEnDoubleJugeesParLesLecteurs) {
    // Kept by the parser: a record refuses its own field given twice (once the earlier value is read),
    // a map keeps the later value, unknown keys are skipped.
    struct Cas {
        std::string_view texte, erreur;
    };
    // In the second case the repeated key is refused at column 22 before its value 256 is looked
    // at. In the third the first value is already out of range, so that fault at column 14 comes
    // before the duplicate.
    const Cas cas[] = {
        {"{\n  \"favoris\": [{\"nom\": \"a\", \"nom\": \"b\", \"numero\": \"1\"}]\n}",
         "duplicate field `nom` at line 2 column 32"},
        {R"({"volume": 1, "volume": 256})", "duplicate field `volume` at line 1 column 22"},
        {R"({"volume": 256, "volume": 1})", "invalid value: integer `256`, expected u8 at line 1 column 14"},
    };
    for (const auto& c : cas) {
        const auto r = lire_texte_json<Reglages>(c.texte, {}, DoublonsJson::gardes);
        ASSERT_FALSE(r.has_value()) << c.texte;
        EXPECT_EQ(r.error(), c.erreur) << c.texte;
    }
    // The key 1 is repeated inside a map and autre is unknown to Reglages, so neither repeat is a
    // fault for the readers.
    const std::string_view plusieurs = R"({"noms": {"1": "a", "2": "x", "1": "b"}, "autre": 1, "autre": 2})";
    const auto r = lire_texte_json<Reglages>(plusieurs, {}, DoublonsJson::gardes);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->noms.at("1"), "b");
    EXPECT_EQ(r->noms.size(), 2u);
    // Refused by the parser itself by default.
    EXPECT_EQ(lire_texte_json<Reglages>(plusieurs).error(), "duplicate field `1` at line 1 column 33");
}

// A record kept as a value with its words and fields (EnregistrementJson, mots_json): it reads as a record
// written inline does, and describes itself from the same tables, each member's shape taken from its type.
enum class Ton { neutre, rouge };

// The span points into a static array, so it stays valid after the function returns. The tag
// argument is not read; it serves to pick the overload for Ton.
std::span<const MotJson<Ton>> mots_json(TypeJson<Ton>) {
    static constexpr MotJson<Ton> mots[] = {{"neutre", Ton::neutre}, {"rouge", Ton::rouge}};
    return mots;
}

ResultatLecture lire_json(const Json& v, Ton& t, const ContexteLecture& c) {
    return lire_mot(v, t, c, mots_json(TypeJson<Ton>{}));
}

struct Ligne {
    std::string texte;
    Ton ton = Ton::neutre;
};

struct Fiche {
    std::string nom;
    std::optional<std::string> note;
    std::vector<Ligne> lignes;
    std::map<std::string, std::uint8_t> poids;
    std::optional<Instant> jusqua;
    Json libre;
    Theme theme = Theme::systeme;  // read by words written inline: it does not describe itself
};

// Declared ahead of their definitions because the two readers below call them directly, while the
// member tables in those definitions rely on the readers in turn.
const EnregistrementJson<Ligne>& enregistrement_json(TypeJson<Ligne>);
const EnregistrementJson<Fiche>& enregistrement_json(TypeJson<Fiche>);

ResultatLecture lire_json(const Json& v, Ligne& l, const ContexteLecture& c) {
    return lire_enregistrement(v, l, c, enregistrement_json(TypeJson<Ligne>{}));
}

ResultatLecture lire_json(const Json& v, Fiche& f, const ContexteLecture& c) {
    return lire_enregistrement(v, f, c, enregistrement_json(TypeJson<Fiche>{}));
}

const EnregistrementJson<Ligne>& enregistrement_json(TypeJson<Ligne>) {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid; the table for Fiche works the same way.
    static const EnregistrementJson<Ligne> e{
        "struct Ligne", {champ("texte", &Ligne::texte), champ_defaut("ton", &Ligne::ton)}};
    return e;
}

const EnregistrementJson<Fiche>& enregistrement_json(TypeJson<Fiche>) {
    // The order of the entries is the order of the described fields: the shape test reads lignes
    // at index 2 and poids at index 3.
    static const EnregistrementJson<Fiche> e{
        "struct Fiche",
        {champ("nom", &Fiche::nom), champ("note", &Fiche::note), champ_defaut("lignes", &Fiche::lignes),
         champ_defaut("poids", &Fiche::poids), champ_defaut("jusqua", &Fiche::jusqua),
         champ_defaut("libre", &Fiche::libre), champ_defaut("theme", &Fiche::theme)}};
    return e;
}

TEST(JsonLecture, EnregistrementGardeCommeValeur) {
    const auto f = lire_valeur_json<Fiche>(
        Json::parse(R"({"nom": "a", "lignes": [{"texte": "x", "ton": "rouge"}], "inconnu": 1})"));
    ASSERT_TRUE(f.has_value()) << f.error();
    EXPECT_EQ(f->nom, "a");
    EXPECT_FALSE(f->note.has_value());
    ASSERT_EQ(f->lignes.size(), 1u);
    EXPECT_EQ(f->lignes[0].ton, Ton::rouge);
    EXPECT_EQ(lire_valeur_json<Fiche>(Json::parse(R"({"note": "b"})")).error(), "missing field `nom`");
    EXPECT_EQ(lire_valeur_json<Fiche>(Json::parse("3")).error(),
              "invalid type: integer `3`, expected struct Fiche");
    EXPECT_EQ(
        lire_valeur_json<Fiche>(Json::parse(R"({"nom": "a", "lignes": [{"texte": "x", "ton": "bleu"}]})"))
            .error(),
        "unknown variant `bleu`, expected `neutre` or `rouge`");
}

TEST(JsonLecture, FormeDUnEnregistrement) {
    using G = FormeJson::Genre;
    const FormeJson f = forme_json(TypeJson<Fiche>{});
    EXPECT_EQ(f.genre, G::enregistrement);
    // The described name drops the word struct that the error texts carry.
    EXPECT_EQ(f.nom, "Fiche");
    // requis is false for note although it was declared with champ, because its type is optional.
    // libre and theme both have the free shape, but decrite tells them apart: a Json member
    // accepts any value by nature, whereas the type of theme has no description to give.
    const struct {
        std::string_view cle;
        G genre;
        bool nul, requis, decrite;
    } attendus[] = {
        {"nom", G::texte, false, true, true},     {"note", G::texte, true, false, true},
        {"lignes", G::liste, false, false, true}, {"poids", G::dictionnaire, false, false, true},
        {"jusqua", G::texte, true, false, true},  {"libre", G::libre, false, false, true},
        {"theme", G::libre, false, false, false},
    };
    ASSERT_EQ(f.champs.size(), std::size(attendus));
    for (std::size_t i = 0; i < f.champs.size(); ++i) {
        const ChampForme& c = f.champs[i];
        const auto& a = attendus[i];
        EXPECT_EQ(c.cle, a.cle);
        EXPECT_EQ(c.forme.genre, a.genre) << a.cle;
        EXPECT_EQ(c.forme.nul, a.nul) << a.cle;
        EXPECT_EQ(c.requis, a.requis) << a.cle;
        EXPECT_EQ(c.decrite, a.decrite) << a.cle;
    }
    // For a list or a map, element holds the shape of the contained values; here the uint8_t
    // values of poids.
    EXPECT_EQ(f.champs[3].forme.element.at(0).genre, G::nombre);
    const FormeJson& ligne = f.champs[2].forme.element.at(0);
    EXPECT_EQ(ligne.nom, "Ligne");
    ASSERT_EQ(ligne.champs.size(), 2u);
    EXPECT_TRUE(ligne.champs[0].requis);
    EXPECT_EQ(ligne.champs[1].forme.genre, G::mots);
    EXPECT_EQ(ligne.champs[1].forme.mots, (std::vector<std::string_view>{"neutre", "rouge"}));
}

// A loosely read answer: only a string member gives its text, whatever the JSON flavour.
TEST(JsonLecture, TexteMembreDUneReponse) {
    // The last two inputs contain the text id but not as an object member, so they give an empty
    // string, like a number, a null or a missing key.
    const struct {
        const char* json;
        std::string attendu;
    } cas[] = {
        {R"({"id":"a1"})", "a1"},  {R"({"id":7})", ""}, {R"({"id":null})", ""},
        {R"({"autre":"a1"})", ""}, {R"(["id"])", ""},   {R"("id")", ""},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(texte_membre(nlohmann::json::parse(c.json), "id"), c.attendu) << c.json;
        EXPECT_EQ(texte_membre(Json::parse(c.json), "id"), c.attendu) << c.json;
    }
}

}  // namespace essai
