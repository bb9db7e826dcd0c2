/*
 * Fixes the wording of error messages character for character: a description of the value that was
 * found, then full sentences built for wrong types, ranges, lengths, fields and variants. The
 * sentences carry no position of their own; avec_position appends the line and column to a
 * finished message. The larger cases are tables of input and expected text.
 */
#include "commun/json_formulation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvenn::commun {
namespace {

TEST(JsonFormulation, CeQuiEstTrouve) {
    struct Cas {
        std::string_view json, trouve;
    };
    // Whether a number counts as integer or floating point follows how it was written: 1e2 is a
    // float, shown as 100.0. 18446744073709551616 is one above the 64-bit unsigned maximum, so the
    // parser stores it as a double and rounded digits are printed, without an exponent. Control
    // and invisible characters are escaped, while é stays as it is.
    const Cas cas[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-1", "integer `-1`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"70.0", "floating point `70.0`"},
        {"1e2", "floating point `100.0`"},
        {"0.5", "floating point `0.5`"},
        {"-0.0", "floating point `-0.0`"},
        {"1.5e-7", "floating point `0.00000015`"},
        {"18446744073709551616", "floating point `18446744073709552000.0`"},
        {"1e21", "floating point `1000000000000000000000.0`"},
        {R"("abc")", R"(string "abc")"},
        {R"("a\"b\\c\n\t\r")", R"(string "a\"b\\c\n\t\r")"},
        {R"("\u0000\u0001\u007f")", R"(string "\0\u{1}\u{7f}")"},
        {R"("é ü")", R"(string "é ü")"},
        {R"("a\u00a0b\u200bc")", R"(string "a\u{a0}b\u{200b}c")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(decrire_trouve(Json::parse(c.json)), c.trouve) << c.json;
}

TEST(JsonFormulation, TextesFixes) {
    EXPECT_EQ(type_invalide(Json(5), "a string"), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(type_invalide(Json(nullptr), "a boolean"), "invalid type: null, expected a boolean");
    // An integer that is out of range is an invalid value, not an invalid type.
    EXPECT_EQ(entier_invalide(std::uint64_t{256}, "u8"), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(entier_invalide(std::int64_t{-1}, "u32"), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(champ_manquant("decrocher"), "missing field `decrocher`");
    EXPECT_EQ(champ_double("theme"), "duplicate field `theme`");
    EXPECT_EQ(longueur_invalide(1, "a tuple of size 2"), "invalid length 1, expected a tuple of size 2");
    EXPECT_EQ(caracteres_en_trop(), "trailing characters");
    EXPECT_EQ(avec_position("trailing characters", 3, 1), "trailing characters at line 3 column 1");
    EXPECT_EQ(attendu_enregistrement_tableau("struct Favori", 2), "struct Favori with 2 elements");
    // The noun is singular for a count of 1.
    EXPECT_EQ(attendu_enregistrement_tableau("struct Un", 1), "struct Un with 1 element");
}

TEST(JsonFormulation, VarianteInconnueSelonLeNombreDeMots) {
    const std::string_view trois[] = {"systeme", "clair", "sombre"};
    const std::string_view deux[] = {"oui", "non"};
    const std::string_view un[] = {"seul"};
    EXPECT_EQ(variante_inconnue("Clair", trois),
              "unknown variant `Clair`, expected one of `systeme`, `clair`, `sombre`");
    EXPECT_EQ(variante_inconnue("x", deux), "unknown variant `x`, expected `oui` or `non`");
    EXPECT_EQ(variante_inconnue("x", un), "unknown variant `x`, expected `seul`");
    // An empty list of words has its own ending rather than an empty expected part.
    EXPECT_EQ(variante_inconnue("x", {}), "unknown variant `x`, there are no variants");
}

}  // namespace
}  // namespace tarvenn::commun
