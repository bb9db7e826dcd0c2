/*
 * Checks Base64 in both directions: known texts, the two alphabets, the padding modes and the
 * exact error for each kind of malformed input. Encoding takes an alphabet and a choice of
 * padding; decoding takes the alphabet and how padding must be read, and returns either the bytes
 * or an error code. The decoder accepts only canonical text, so the tests cover what it refuses as
 * closely as what it returns. The last test ties the two together by a round trip.
 */
#include "commun/base64.h"

#include <numeric>

#include <gtest/gtest.h>

namespace tarvenn::commun {
namespace {

// Gives the bytes 0, 1, 2 and so on up to n - 1, so a lost or swapped byte shows in a comparison.
std::vector<std::uint8_t> suite(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{0});
    return v;
}

TEST(Base64, VecteursDuStandard) {
    struct Cas {
        std::string_view octets, texte;
    };
    const Cas cas[] = {{"", ""},
                       {"f", "Zg=="},
                       {"fo", "Zm8="},
                       {"foo", "Zm9v"},
                       {"foob", "Zm9vYg=="},
                       {"fooba", "Zm9vYmE="},
                       {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cas) {
        EXPECT_EQ(encoder_base64(c.octets), c.texte);
        const auto lu = decoder_base64(c.texte);
        ASSERT_TRUE(lu.has_value()) << c.texte;
        EXPECT_EQ(std::string(lu->begin(), lu->end()), c.octets);
    }
}

TEST(Base64, CleLocale) {
    EXPECT_EQ(encoder_base64(suite(32)), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
    EXPECT_EQ(decoder_base64("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=").value(), suite(32));
    // Same bytes, other bits after the data: not the canonical text.
    EXPECT_EQ(decoder_base64("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=").error(),
              ErreurBase64::bits_residuels);
    // The decoder does not impose a key length: this text gives 31 bytes without error, so a
    // caller that needs 32 must check the size.
    EXPECT_EQ(decoder_base64("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==").value().size(), 31u);
}

TEST(Base64, AlphabetUrlEtRemplissage) {
    // FB FF splits into the 6-bit values 62, 63 and 60. The first two are the ones the alphabets
    // write differently, "+/" against "-_".
    const std::vector<std::uint8_t> o = {0xFB, 0xFF};
    EXPECT_EQ(encoder_base64(o), "+/8=");
    EXPECT_EQ(encoder_base64(o, AlphabetBase64::url), "-_8=");
    EXPECT_EQ(encoder_base64(o, AlphabetBase64::url, Remplissage::sans), "-_8");
    EXPECT_EQ(decoder_base64("-_8", AlphabetBase64::url, RemplissageLu::interdit).value(), o);
    EXPECT_EQ(decoder_base64("-_8=", AlphabetBase64::url, RemplissageLu::indifferent).value(), o);
    EXPECT_EQ(decoder_base64("-_8", AlphabetBase64::url, RemplissageLu::indifferent).value(), o);
}

TEST(Base64, DecodageStrict) {
    struct Cas {
        std::string_view texte;
        AlphabetBase64 alphabet;
        RemplissageLu remplissage;
        ErreurBase64 erreur;
    };
    using enum AlphabetBase64;
    using enum RemplissageLu;
    // A lone last character holds 6 bits, less than a byte, hence the length error. In "Zh==", h
    // is 33 (100001) and its low four bits carry no data, so they must be zero, as in "Zg==".
    const Cas cas[] = {
        {"Zg=", standard, obligatoire, ErreurBase64::remplissage_invalide},
        {"Zg", standard, obligatoire, ErreurBase64::remplissage_invalide},
        {"Zg==", standard, interdit, ErreurBase64::remplissage_invalide},
        {"Zg=", standard, indifferent, ErreurBase64::remplissage_invalide},
        {"Zg===", standard, obligatoire, ErreurBase64::remplissage_invalide},
        {"====", standard, obligatoire, ErreurBase64::remplissage_invalide},
        {"Zm9v=", standard, obligatoire, ErreurBase64::remplissage_invalide},
        {"Z", standard, indifferent, ErreurBase64::longueur_invalide},
        {"Zm9vY", standard, indifferent, ErreurBase64::longueur_invalide},
        {"Zm9v\n", standard, obligatoire, ErreurBase64::caractere_invalide},
        {" Zm9v", standard, obligatoire, ErreurBase64::caractere_invalide},
        {"Zg==Zg==", standard, obligatoire, ErreurBase64::caractere_invalide},
        {"-_8=", standard, obligatoire, ErreurBase64::caractere_invalide},
        {"+/8=", url, obligatoire, ErreurBase64::caractere_invalide},
        {"Zh==", standard, obligatoire, ErreurBase64::bits_residuels},
        {"Zm9=", standard, obligatoire, ErreurBase64::bits_residuels},
    };
    for (const auto& c : cas) {
        const auto r = decoder_base64(c.texte, c.alphabet, c.remplissage);
        ASSERT_FALSE(r.has_value()) << c.texte;
        EXPECT_EQ(r.error(), c.erreur) << c.texte;
    }
}

TEST(Base64, AllerRetourSurToutesLesLongueurs) {
    // Lengths 0 to 69 cover the empty input and each remainder modulo 3, which decides the
    // padding.
    for (std::size_t n = 0; n < 70; ++n) {
        const auto o = suite(n);
        for (auto a : {AlphabetBase64::standard, AlphabetBase64::url}) {
            EXPECT_EQ(decoder_base64(encoder_base64(o, a), a).value(), o);
            EXPECT_EQ(
                decoder_base64(encoder_base64(o, a, Remplissage::sans), a, RemplissageLu::interdit).value(),
                o);
        }
    }
}

}  // namespace
}  // namespace tarvenn::commun
