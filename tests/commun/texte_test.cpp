#include "commun/texte.h"
#include "commun/bornes_textes.h"
#include "commun/decoupage.h"

#include <gtest/gtest.h>

#include <tuple>

namespace tarvenn::commun {
namespace {

TEST(Texte, RognerRetireLesEspacesUnicodeSeulement) {
    struct Cas {
        std::string_view entree, attendu;
    };
    const Cas cas[] = {
        {"  a b  ", "a b"},
        {"\t\n\r\v\fx\x20", "x"},
        {"\u00A0\u2003\u3000x\u202F\u205F\u0085", "x"},
        {"\u1680\u2028\u2029y", "y"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not White_Space
        {"\uFEFFx", "\uFEFFx"},
        {"   ", ""},
        {"", ""},
        {" \xFF ", "\xFF"},  // an invalid byte counts as text
    };
    for (const auto& c : cas)
        EXPECT_EQ(rogner(c.entree), c.attendu) << c.entree;
    EXPECT_EQ(rogner_debut("  a  "), "a  ");
    EXPECT_EQ(rogner_fin("  a  "), "  a");
}

TEST(Texte, CouperCompteLesValeursScalaires) {
    EXPECT_EQ(couper_scalaires("héllo", 2), "hé");
    EXPECT_EQ(couper_scalaires("a😀b", 2), "a😀");
    EXPECT_EQ(couper_scalaires("abc", 10), "abc");
    EXPECT_EQ(couper_scalaires("abc", 0), "");
    EXPECT_EQ(compter_scalaires("é😀a"), 3u);
    EXPECT_EQ(compter_scalaires(std::string(120, 'x') + "é"), 121u);
}

TEST(Texte, Utf8ValideSelonLeStandard) {
    struct Cas {
        std::string_view octets;
        bool valide;
    };
    const Cas cas[] = {
        {"", true},
        {"aé€😀", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC0\x80", false},          // overlong NUL
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // cut short
        {"\x80", false},
        {"\xFF", false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(est_utf8_valide(c.octets), c.valide) << testing::PrintToString(c.octets);
}

TEST(Texte, RemplacementParSousPartieMaximale) {
    EXPECT_EQ(utf8_avec_remplacement("a\xF0\x9F\x98z"), "a\uFFFDz");  // one truncated sequence, one U+FFFD
    EXPECT_EQ(utf8_avec_remplacement("\xE0\x80"), "\uFFFD\uFFFD");    // E0 cannot take 80: two faults
    EXPECT_EQ(utf8_avec_remplacement("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(utf8_avec_remplacement("ok é"), "ok é");
}

TEST(Texte, DecodagePourcent) {
    struct Cas {
        std::string_view entree, octets;
    };
    const Cas cas[] = {
        {"a%20b", "a b"},   {"%C3%A9", "é"},  {"%c3%a9", "é"}, {"a+b", "a+b"},
        {"%zz%4", "%zz%4"}, {"100%", "100%"}, {"%%41", "%A"},  {"%00x", std::string_view("\0x", 2)},
        {"%E9", "\xE9"},    {"", ""},
    };
    for (const auto& c : cas)
        EXPECT_EQ(decoder_pourcent_octets(c.entree), c.octets) << c.entree;

    EXPECT_EQ(decoder_pourcent("%C3%A9t%C3%A9").value(), "été");
    EXPECT_EQ(decoder_pourcent("caf%E9").error(), ErreurTexte::utf8_invalide);
    EXPECT_EQ(decoder_pourcent_avec_remplacement("caf%E9"), "caf\uFFFD");
}

TEST(Texte, ControlesEtEspaces) {
    struct Cas {
        std::string_view texte;
        bool controle_ou_espace, controle;
    };
    const Cas cas[] = {
        {"abc-é", false, false},    {"a b", true, false},
        {"a\u00A0b", true, false},  {"a\u2003", true, false},
        {"a\tb", true, true},       {"a\x7F", true, true},
        {"a\u0085", true, true},  // NEL is both
        {"a\u009F", true, true},    {std::string_view("a\0b", 3), true, true},
        {"\xFF", true, true},  // not UTF-8: refused too
        {"a\u200Bb", false, false},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(contient_controle_ou_espace(c.texte), c.controle_ou_espace)
            << testing::PrintToString(c.texte);
        EXPECT_EQ(contient_controle(c.texte), c.controle) << testing::PrintToString(c.texte);
    }
}

TEST(Texte, DecouperGardeLesMorceauxVides) {
    struct Cas {
        std::string_view entree;
        std::vector<std::string_view> attendu;
    };
    const Cas cas[] = {
        {"a.b.c", {"a", "b", "c"}}, {"a..b", {"a", "", "b"}}, {".a.", {"", "a", ""}}, {"", {""}},
        {"sans", {"sans"}},
    };
    for (const auto& c : cas)
        EXPECT_EQ(decouper(c.entree, '.'), c.attendu) << c.entree;
}

}  // namespace
}  // namespace tarvenn::commun

namespace tarvenn::commun {
namespace {

// A name over its bound ends at a whole word, marked; within its bound it is left whole.
TEST(Texte, NomBorneAuMotMarque) {
    const std::tuple<std::string, std::size_t, std::string> cas[] = {
        {"Cabinet Dupont", 20, "Cabinet Dupont"},
        {"Cabinet Dupont et associés", 10, "Cabinet…"},
        // The bound falls after a word: that word stays, its comma goes.
        {"Cabinet Dupont, Martin", 16, "Cabinet Dupont…"},
        {"Élodie Hervé Le Goff", 15, "Élodie Hervé…"},
        {"Agence Nord Brest", 12, "Agence Nord…"},
        // One word alone is cut inside it.
        {"Anticonstitutionnellement", 10, "Anticonst…"},
    };
    for (const auto& [nom, borne, attendu] : cas) {
        const auto coupe = borner_nom(nom, borne);
        EXPECT_EQ(coupe, attendu) << nom;
        EXPECT_LE(compter_scalaires(coupe), borne) << nom;
    }
}

}  // namespace
}  // namespace tarvenn::commun
