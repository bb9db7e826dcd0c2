/*
 * Pins down how JSON text is parsed through three entry points: a strict parse that returns either
 * an ordered value or a message with a position, a bounded parse that returns a discarded value on
 * failure, and a document that also records where its values lie in the text. Many error texts are
 * compared literally, so their wording and columns are part of the contract. Lines and columns
 * start at 1, while extents are offsets into the text with an exclusive end.
 */
#include "commun/json_analyse.h"

#include "commun/texte.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvenn::commun {
namespace {

TEST(JsonAnalyse, GardeLOrdreDesMembres) {
    const auto v = analyser_json_strict(R"({"b":1,"a":{"z":[true,null],"y":"é"},"c":2.5})");
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->dump(), R"({"b":1,"a":{"z":[true,null],"y":"é"},"c":2.5})");
}

TEST(JsonAnalyse, RefusDesClesEnDouble) {
    struct Cas {
        std::string_view texte, erreur;
    };
    // The column is that of the repeated key's closing quote: in the first case the second theme
    // fills columns 18 to 24. Nested objects are held to the same rule.
    const Cas cas[] = {
        {R"({"theme":"clair","theme":"sombre"})", "duplicate field `theme` at line 1 column 24"},
        {"{\n  \"a\": 1,\n  \"b\": {\"x\": 1, \"x\": 2}\n}", "duplicate field `x` at line 3 column 19"},
        {R"([{"k":1,"k":1}])", "duplicate field `k` at line 1 column 11"},
    };
    for (const auto& c : cas) {
        const auto v = analyser_json_strict(c.texte);
        ASSERT_FALSE(v.has_value()) << c.texte;
        EXPECT_EQ(v.error(), c.erreur);
    }
    // The same key in two different objects is fine.
    EXPECT_TRUE(analyser_json_strict(R"({"a":{"x":1},"b":{"x":2},"x":3})").has_value());
}

TEST(JsonAnalyse, ClesEnDoubleGardeesSurDemande) {
    const auto v = analyser_json_strict(R"({"a":1,"b":{"x":1,"x":2},"a":3})", DoublonsJson::gardes);
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->dump(), R"({"a":1,"b":{"x":1,"x":2},"a":3})");
}

TEST(JsonAnalyse, RefusDuTexteApresLaValeur) {
    // The position is that of the first character after the value that is not whitespace, so {} x
    // gives column 4, where the x stands.
    EXPECT_EQ(analyser_json_strict("{} x").error(), "trailing characters at line 1 column 4");
    EXPECT_EQ(analyser_json_strict("{}\n}").error(), "trailing characters at line 2 column 1");
    EXPECT_EQ(analyser_json_strict("5 6").error(), "trailing characters at line 1 column 3");
    EXPECT_TRUE(analyser_json_strict(" {} \n\t ").has_value());
}

TEST(JsonAnalyse, ErreursDeSyntaxeAvecPosition) {
    const char* textes[] = {"", "{", "{\"a\":}", "{\n\"a\" 1}", "[1,]", "\"\xFF\"", "nul", "{'a':1}"};
    for (const char* t : textes) {
        const auto v = analyser_json_strict(t);
        ASSERT_FALSE(v.has_value()) << t;
        EXPECT_NE(v.error().find(" at line "), std::string::npos) << v.error();
        // The library's own exception prefix must not show through in the message.
        EXPECT_EQ(v.error().find("json.exception"), std::string::npos) << v.error();
        EXPECT_TRUE(est_utf8_valide(v.error())) << v.error();  // the parser quotes the bytes it read
    }
    EXPECT_NE(analyser_json_strict("{\n\"a\" 1}").error().find("at line 2 column"), std::string::npos);
}

TEST(JsonAnalyse, ProfondeurBornee) {
    const auto imbrique = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(analyser_json_strict(imbrique(profondeur_json_max)).has_value());
    const auto trop = analyser_json_strict(imbrique(profondeur_json_max + 1));
    ASSERT_FALSE(trop.has_value());
    EXPECT_TRUE(trop.error().starts_with("recursion limit exceeded at line 1 column")) << trop.error();
    // A depth far beyond the limit must also come back as an error value, not as a crash.
    EXPECT_FALSE(analyser_json_strict(imbrique(100000)).has_value());
}

TEST(JsonAnalyse, LectureBorneeDesTextesExterieurs) {
    // n nested arrays, or n nested objects each under the key "a", inside a member of an outer object.
    const auto imbrique = [](std::size_t n, bool objets) {
        std::string texte = R"({"x":1,"v":)";
        for (std::size_t i = 0; i < n; ++i)
            texte += objets ? R"({"a":)" : "[";
        texte += "0";
        for (std::size_t i = 0; i < n; ++i)
            texte += objets ? "}" : "]";
        return texte + "}";
    };
    for (const bool objets : {false, true}) {
        // The outer object already uses one level, so max - 1 inner levels reach the limit exactly
        // and max inner levels exceed it by one.
        const std::string juste = imbrique(profondeur_json_max - 1, objets);
        const auto lu = analyser_json_borne<nlohmann::json>(juste);
        ASSERT_FALSE(lu.is_discarded()) << objets;
        EXPECT_EQ(lu, nlohmann::json::parse(juste));
        // The text comparison is made with Json because it keeps x before v; nlohmann::json sorts
        // its keys and would write v first.
        EXPECT_EQ(analyser_json_borne<Json>(juste).dump(), juste);
        for (const std::size_t n : {profondeur_json_max, std::size_t{50000}}) {
            EXPECT_TRUE(analyser_json_borne<nlohmann::json>(imbrique(n, objets)).is_discarded()) << n;
            EXPECT_TRUE(analyser_json_borne<Json>(imbrique(n, objets)).is_discarded()) << n;
        }
    }
    // Otherwise the parser's usual rules: the later of two equal keys, syntax faults refused.
    EXPECT_EQ(analyser_json_borne<Json>(R"({"a":1,"a":2})").dump(), R"({"a":2})");
    EXPECT_TRUE(analyser_json_borne<nlohmann::json>("[1,").is_discarded());
    EXPECT_TRUE(analyser_json_borne<nlohmann::json>("{} x").is_discarded());
}

TEST(JsonAnalyse, DocumentPlaceChaqueValeur) {
    const std::string texte = "{\n  \"a\": [1, \"x\"],\n  \"b\": {}\n}";
    auto doc = DocumentJson::analyser(texte);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    const auto& p = doc->positions();
    const auto* a = p.etendue(doc->racine()["a"]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(texte.substr(a->debut, a->fin - a->debut), "[1, \"x\"]");
    const auto* x = p.etendue(doc->racine()["a"][1]);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(texte.substr(x->debut, x->fin - x->debut), "\"x\"");
    const auto lc = p.ligne_colonne(x->fin);
    EXPECT_EQ(lc.ligne, 2u);
    EXPECT_EQ(lc.colonne, 14u);
    // Moving the document keeps the places valid.
    DocumentJson deplace = std::move(*doc);
    EXPECT_NE(deplace.positions().etendue(deplace.racine()["b"]), nullptr);
    EXPECT_NE(deplace.positions().etendue(deplace.racine()), nullptr);
}

}  // namespace
}  // namespace tarvenn::commun
