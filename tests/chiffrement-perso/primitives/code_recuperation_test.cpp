/*
 * Checks the recovery code and the backup key derived from it. Fifteen bytes, or 120 bits, are
 * written as 24 characters of 5 bits each; grouper_code adds dashes for display, and
 * normaliser_code brings what a person types back to the plain form that decoder_code requires.
 * cle_sauvegarde takes the typed form directly and runs Argon2id over the code with a salt and
 * cost settings. A malformed code and unusable costs give the same error.
 */
#include "chiffrement-perso/primitives/code_recuperation.h"

#include <gtest/gtest.h>

#include <numeric>

#include "commun/hex.h"

namespace tarvenn::chiffrement {
namespace {

constexpr std::string_view code_montre = "0123456789ABCDEFGHJKMNPQ";

// Copies exactly 16 characters as raw bytes, so the text must have at least that many; anything
// beyond is ignored.
std::array<std::uint8_t, 16> sel_texte(std::string_view s) {
    std::array<std::uint8_t, 16> sel{};
    std::copy_n(s.begin(), 16, sel.begin());
    return sel;
}

// nom becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores. An empty attendu means the input must be refused.
struct CasNormalisation {
    const char* nom;
    std::string tape;
    std::optional<std::string> attendu;
};

class Normalisation : public testing::TestWithParam<CasNormalisation> {};

TEST_P(Normalisation, DonneLaFormeCanoniqueOuRien) {
    EXPECT_EQ(normaliser_code(GetParam().tape), GetParam().attendu);
}

const std::string canon = "0123456789ABCDEFGHJKMNPQ";

INSTANTIATE_TEST_SUITE_P(
    Cas, Normalisation,
    testing::Values(CasNormalisation{"tel_quel", canon, canon},
                    CasNormalisation{"groupe", "0123-4567-89AB-CDEF-GHJK-MNPQ", canon},
                    CasNormalisation{"minuscules_espaces", "0123 4567 89ab cdef ghjk mnpq", canon},
                    CasNormalisation{"sauts_de_ligne", "0123\n4567\r\n89ab\tcdef ghjk\nmnpq\n", canon},
                    CasNormalisation{"confusions", "oi23-4567-89ab-cdef-ghjk-mnpq", canon},
                    CasNormalisation{"L_pour_un", "0L23456789ABCDEFGHJKMNPQ", canon},
                    CasNormalisation{"U_pour_V", "uuuuVVVVuuuuVVVVuuuuVVVV", std::string(24, 'V')},
                    CasNormalisation{"espaces_insecables",
                                     "0123\u00A04567\u00A089AB\u202FCDEF\u00A0GHJK\u00A0MNPQ", canon},
                    CasNormalisation{"espaces_cadratin",
                                     "0123\u20034567\u200389AB\u3000CDEF\u2028GHJK\u0085MNPQ", canon},
                    CasNormalisation{"tirets_seuls_autour", "--0123456789ABCDEFGHJKMNPQ--", canon},
                    CasNormalisation{"souligne_refuse", "0123_4567_89AB_CDEF_GHJK_MNPQ", std::nullopt},
                    CasNormalisation{"point_refuse", "0123.4567.89AB.CDEF.GHJK.MNPQ", std::nullopt},
                    CasNormalisation{"vingt_trois", "0123456789ABCDEFGHJKMNP", std::nullopt},
                    CasNormalisation{"vingt_cinq", "0123456789ABCDEFGHJKMNPQR", std::nullopt},
                    CasNormalisation{"etoile", "0123456789ABCDEFGHJKMNP*", std::nullopt},
                    CasNormalisation{"lettre_accentuee", "0123456789ABCDEFGHJKMNP\u00C9", std::nullopt},
                    CasNormalisation{"chiffre_pleine_chasse", "0123456789ABCDEFGHJKMNP\uFF11", std::nullopt},
                    CasNormalisation{"octet_invalide", "0123456789ABCDEFGHJKMNP\xff", std::nullopt},
                    CasNormalisation{"vide", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Code, EncodageAuxBornesEtLienDeReference) {
    std::array<std::uint8_t, 15> zeros{};
    EXPECT_EQ(encoder_code(zeros), std::string(24, '0'));
    std::array<std::uint8_t, 15> uns{};
    uns.fill(0xFF);
    EXPECT_EQ(encoder_code(uns), std::string(24, 'Z'));
    std::array<std::uint8_t, 15> haut{};
    // Only the top bit is set, so the first group of five is 10000, or 16, which is "G". The bits
    // are therefore read from the most significant end.
    haut[0] = 0x80;
    EXPECT_EQ(encoder_code(haut), "G" + std::string(23, '0'));

    // The linking secret 00..0e and its code as shown.
    std::array<std::uint8_t, 15> secret{};
    std::iota(secret.begin(), secret.end(), std::uint8_t{0});
    const std::string code = encoder_code(secret);
    // Bytes 00 01 02 begin with fifteen zero bits, giving "000"; the next five are 10000, giving
    // "G".
    EXPECT_EQ(grouper_code(code), "000G-40R4-0M30-E209-185G-R38E");
    EXPECT_EQ(decoder_code(code), secret);
}

TEST(Code, DecodageInverseEtRefus) {
    // The cast keeps the low 8 bits of a sum that goes up to 1969, so the sixteen arrays mix high
    // and low bits across the 5-bit boundaries.
    for (int graine = 0; graine < 16; ++graine) {
        OctetsCode o{};
        for (std::size_t i = 0; i < o.size(); ++i)
            o[i] = static_cast<std::uint8_t>(graine * 37 + i * 101);
        EXPECT_EQ(decoder_code(encoder_code(o)), o);
    }
    EXPECT_FALSE(decoder_code("0123456789ABCDEFGHJKMNPI"));  // I is not in the alphabet
    EXPECT_FALSE(decoder_code("0123456789abcdefghjkmnpq"));  // decoding takes only the canonical form
    // Twenty-three characters, one short of the fixed length.
    EXPECT_FALSE(decoder_code("0123456789ABCDEFGHJKMNP"));
}

TEST(Code, GroupementPlaceLesTiretsTousLesQuatre) {
    const std::string g = grouper_code(code_montre);
    ASSERT_EQ(g.size(), longueur_code_groupe);
    // Dashes fall at positions 4, 9, 14, 19 and 24: 24 characters and 5 dashes make 29.
    for (std::size_t i = 0; i < g.size(); ++i)
        EXPECT_EQ(g[i] == '-', i % 5 == 4) << i;
    EXPECT_EQ(normaliser_code(g), std::string(code_montre));
}

TEST(CleSauvegarde, VecteursArgon2id) {
    const auto sel = sel_texte("sel-de-test-0001");
    struct Cas {
        ParametresSauvegarde couts;
        const char* attendu;
    };
    // The code is given with lower case, dashes, "o" and "i", so the expected keys are reached
    // only if it is normalised before hashing. Memory is counted in KiB: 65536 is 64 MiB and 8192
    // is 8 MiB.
    for (const Cas& c :
         {Cas{{65536, 3}, "462224fd94e5ff3c10dada720d95fd60d527c0e1d37f16bcba1d426c06f75d5f"},
          Cas{{8192, 1}, "a03459aab6fb85524b24d22aeef61cfd5b3be8d05c812c1bbee8feceb2afb625"}}) {
        const auto cle = cle_sauvegarde("oi23-4567-89ab-cdef-ghjk-mnpq", sel, c.couts);
        ASSERT_TRUE(cle) << afficher_erreur_chiffrement(cle.error());
        EXPECT_EQ(commun::encoder_hex(*cle), c.attendu) << c.couts.memoire_kio;
    }
}

TEST(CleSauvegarde, MemeCodeSousToutesSesFormesEtSelDifferent) {
    // The costs enter the Argon2id result, so the three derivations must share them for the
    // comparison to say anything about the code and the salt.
    const ParametresSauvegarde couts{8192, 1};
    const auto a = cle_sauvegarde(code_montre, sel_texte("sel-de-test-0001"), couts);
    const auto b = cle_sauvegarde("0123 4567 89ab cdef ghjk mnpq", sel_texte("sel-de-test-0001"), couts);
    const auto c = cle_sauvegarde(code_montre, sel_texte("sel-de-test-0002"), couts);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
}

TEST(CleSauvegarde, RefusDonnentCodeIncorrect) {
    const auto sel = sel_texte("sel-de-test-0001");
    const auto malforme = cle_sauvegarde("0123-4567", sel, {8192, 1});
    ASSERT_FALSE(malforme);
    EXPECT_EQ(malforme.error().genre, GenreErreur::CodeRecuperationIncorrect);
    EXPECT_EQ(afficher_erreur_chiffrement(malforme.error()), "code de récupération incorrect");
    // Argon2 needs at least 8 KiB of memory, so 4 is refused, as is a second cost of 0. The code
    // itself is valid here, yet the caller sees the same error as for a wrong one.
    for (const ParametresSauvegarde couts : {ParametresSauvegarde{8192, 0}, ParametresSauvegarde{4, 1}}) {
        const auto refuse = cle_sauvegarde(code_montre, sel, couts);
        ASSERT_FALSE(refuse);
        EXPECT_EQ(refuse.error().genre, GenreErreur::CodeRecuperationIncorrect);
    }
}

}  // namespace
}  // namespace tarvenn::chiffrement
