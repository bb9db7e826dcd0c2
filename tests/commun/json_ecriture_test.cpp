/*
 * Compares a JSON writer that appends straight to a string with the compact dump of the nlohmann
 * library, which serves as the reference for texts, floating-point numbers and nested structure.
 * The writer is driven by chained calls on one output string, and each opened object or array is
 * closed by its matching call. The integers are checked against a literal instead.
 */
#include "commun/json_ecriture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tarvenn::commun {
namespace {

// Indent -1 gives the compact form, false leaves non-ASCII characters unescaped, and replace turns
// ill-formed UTF-8 into U+FFFD where the default handler would throw.
std::string dump_bibliotheque(const Json& valeur) {
    return valeur.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Every control character, the escapes with a short form, non-ASCII of each length, and each kind of
// ill-formed UTF-8 (stray continuation, overlong, surrogate, above U+10FFFF, truncated at the end or before
// another character).
TEST(JsonEcriture, TextesCommeLaBibliotheque) {
    std::string controles;
    for (int o = 0; o < 0x20; ++o)
        controles += static_cast<char>(o);
    controles += "\x7f";
    // The explicit length 3 keeps the NUL inside the string, and the last literal is split because
    // \xa1 followed by f would be read as one longer hex escape.
    const std::string textes[] = {
        "",
        "abc",
        controles,
        std::string("a\0b", 3),
        "\"guillemets\" et \\barre\\ /oblique",
        "é ü — € 𝄞 \u00a0\u200b\u2028\u2029\ufeff",
        "\x80",
        "a\xbf\x80z",
        "\xc0\xaf",
        "\xc3",
        "\xc3(",
        "\xe2\x82",
        "\xe2\x82z",
        "\xe0\x80\xaf",
        "\xed\xa0\x80",
        "\xf0\x9f\x98",
        "\xf0\x8f\xbf\xbf",
        "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80",
        "\xff\xfe",
        "ok\xe2\x28\xa1"
        "fin",
    };
    for (const auto& t : textes) {
        std::string ecrit;
        ajouter_texte_json(ecrit, t);
        EXPECT_EQ(ecrit, dump_bibliotheque(Json(t))) << ::testing::PrintToString(t);
    }
}

TEST(JsonEcriture, NombresCommeLaBibliotheque) {
    // NaN and infinity have no JSON form; the library writes them as null, and the writer must do
    // the same.
    const double flottants[] = {0.0,
                                -0.0,
                                1.5,
                                20.0,
                                0.1,
                                -3.25,
                                1e21,
                                1e-7,
                                123456789012345680.0,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()};
    for (double f : flottants) {
        std::string ecrit;
        EcrivainJson(ecrit).flottant(f);
        EXPECT_EQ(ecrit, dump_bibliotheque(Json(f))) << f;
    }
    std::string ecrit;
    // The 8-bit values must come out as numbers, 70 and not the character F, and the two 64-bit
    // limits without loss or sign change.
    EcrivainJson(ecrit)
        .tableau()
        .entier(std::numeric_limits<std::int64_t>::min())
        .entier(std::numeric_limits<std::uint64_t>::max())
        .entier(std::uint8_t{70})
        .entier(std::int8_t{-3})
        .entier(0)
        .fin_tableau();
    EXPECT_EQ(ecrit, "[-9223372036854775808,18446744073709551615,70,-3,0]");
}

TEST(JsonEcriture, StructureImbriquee) {
    std::string ecrit;
    EcrivainJson e(ecrit);
    e.objet()
        .cle("vide")
        .objet()
        .fin_objet()
        .cle("liste")
        .tableau()
        .fin_tableau()
        .cle("a\"b")
        .tableau()
        .booleen(true)
        .nul()
        .objet()
        .cle("x")
        .texte_ou_nul(std::optional<std::string>())
        .cle("y")
        .texte_ou_nul(std::optional<std::string>("z"))
        .fin_objet()
        .tableau()
        .tableau()
        .fin_tableau()
        .fin_tableau()
        .fin_tableau()
        .cle("deja")
        .brut(R"({"k":[1,2]})")
        .cle("fin")
        .booleen(false)
        .fin_objet();
    // The comparison is on text, so members are listed in the order written. The explicit
    // Json::array calls are needed because nested empty braces would not give an array holding an
    // empty array.
    const Json attendu = {
        {"vide", Json::object()},
        {"liste", Json::array()},
        {"a\"b", {true, nullptr, {{"x", nullptr}, {"y", "z"}}, Json::array({Json::array()})}},
        {"deja", {{"k", {1, 2}}}},
        {"fin", false}};
    EXPECT_EQ(ecrit, dump_bibliotheque(attendu));
}

}  // namespace
}  // namespace tarvenn::commun
