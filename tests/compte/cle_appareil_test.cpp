// The device key's software form: the published P-256/SHA-256 vectors of RFC 6979 (A.2.5), signatures of
// challenge messages checked by OpenSSL's own verifier, the DER and r‖s forms, and the stored key text.
#include "compte/cle_appareil.h"
#include "commun/base64.h"
#include "commun/hex.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace tarvenn::compte {
namespace {

// Follows a P-256 software key through its forms: stored text to scalar, scalar to public key and
// identifier, then signature to DER and to the fixed 64-byte r‖s form. Because signing is
// deterministic, known keys and messages are compared byte for byte; freshly drawn keys have no
// known answer, so OpenSSL's verifier judges them. The last two tests pin down which inputs the
// DER converter and the key reader refuse, and with which error text.
constexpr const char* cle_rfc = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";

// ASSERT macros need a void function, so an unreadable text is reported with EXPECT and replaced
// by a zero scalar, letting the calling test go on to its own checks.
ScalaireP256 cle(std::string_view texte) {
    auto c = lire_texte_cle_logicielle(texte);
    EXPECT_TRUE(c) << texte;
    return c.value_or(ScalaireP256{});
}

std::vector<std::uint8_t> octets(std::string_view texte) {
    return {texte.begin(), texte.end()};
}

std::string hex(std::span<const std::uint8_t> o) {
    return commun::encoder_hex(o);
}

// OpenSSL's ECDSA verification of a DER signature of SHA-256(message) under a public key DER.
bool verifie_par_openssl(const std::vector<std::uint8_t>& publique, const std::vector<std::uint8_t>& message,
                         const std::vector<std::uint8_t>& der) {
    // d2i_PUBKEY moves the pointer it is given past the bytes it read, so it gets a local copy.
    const unsigned char* p = publique.data();
    EVP_PKEY* cle = d2i_PUBKEY(nullptr, &p, static_cast<long>(publique.size()));
    if (!cle) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // EVP_DigestVerify hashes the message itself, so callers pass the raw message and not its
    // digest. Only 1 means a valid signature; a mismatch and an error both give another value,
    // which is why the result is compared and not used as a boolean.
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, cle) == 1 &&
                    EVP_DigestVerify(ctx, der.data(), der.size(), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(cle);
    return ok;
}

TEST(CleAppareil, VecteursRfc6979) {
    const auto d = cle(cle_rfc);
    auto publique = cle_publique_logicielle(d);
    ASSERT_TRUE(publique);
    EXPECT_EQ(hex(*publique),
              "3059301306072a8648ce3d020106082a8648ce3d030107034200"
              "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
              "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
    // The identifier is computed from the public key's DER bytes, so a change in that encoding
    // would change the identifier of an existing key.
    EXPECT_EQ(identifiant_cle_appareil(*publique), "5a7a78cca4a0f420d9bc62bb669c3c27");

    struct Cas {
        const char* message;
        const char* r;
        const char* s;
    };
    const Cas cas[] = {
        {"sample", "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716",
         "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
        {"test", "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367",
         "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
    };
    for (const auto& c : cas) {
        auto sig = signer_deterministe(d, octets(c.message));
        ASSERT_TRUE(sig);
        EXPECT_EQ(hex(sig->r), c.r) << c.message;
        EXPECT_EQ(hex(sig->s), c.s) << c.message;
        EXPECT_TRUE(verifie_par_openssl(*publique, octets(c.message), signature_der(*sig))) << c.message;
    }
}

TEST(CleAppareil, SignaturesDeDefisEtFormes) {
    const auto d = cle(cle_rfc);
    struct Cas {
        const char* defi;
        const char* der;
    };
    // r of 32 bytes; r of 31 bytes (its INTEGER is shorter); s beginning with a high bit (a zero put before).
    const Cas cas[] = {
        {"abcdefghijklmnop=",
         "304402200bba022fa63f3777a7b1de7ab27f3ddd837595e4be5f7a7be4b19eeeef2bd89b022046f217132be3e94dde1a374"
         "e7f085"
         "3c148932632f2192eb7717803cc42bfc02a"},
        {"defi000000000008",
         "3043021f1af38860bfddc368514a1e28bf24d1327c9179c019c17e583fae690736e42e02200582f3fe22ee5ea3dd940b305"
         "300da5"
         "2eef67ddea5b15701350fed58c6ff7d18"},
        {"defi000000000184",
         "304402203334904f56b527c7c61914dec6053acd2ec0c76c39f0798e14f10f6dfa08f6c1022000a1d95c0d3ef4344c3e350"
         "6c92ab"
         "e965845a0cba88cf6220f48a5e956245541"},
    };
    for (const auto& c : cas) {
        // What gets signed is the fixed prefix followed by the challenge, never the bare
        // challenge, so a signature made here does not fit another message format.
        auto sig = signer_deterministe(d, octets(std::string("repondeur-appareil.v1.") + c.defi));
        ASSERT_TRUE(sig);
        const auto der = signature_der(*sig);
        EXPECT_EQ(hex(der), c.der) << c.defi;
        // DER drops leading zeros while r‖s needs 32 bytes for each half. In the second case the
        // DER body is 2 + 31 + 2 + 32 = 67 bytes, and the conversion must give r its missing zero
        // byte back.
        auto p1363 = der_vers_p1363(der);
        ASSERT_TRUE(p1363);
        EXPECT_EQ(hex(*p1363), hex(sig->r) + hex(sig->s)) << c.defi;
    }
    auto premier = der_vers_p1363(
        signature_der(*signer_deterministe(d, octets("repondeur-appareil.v1.abcdefghijklmnop="))));
    // 64 bytes fill 21 groups of three with one byte left over, hence 22 groups of four
    // characters: 88, ending in two padding signs.
    EXPECT_EQ(commun::encoder_base64(*premier),
              "C7oCL6Y/N3ensd56sn893YN1leS+X3p75LGe7u8r2JtG8hcTK+PpTd4aN05/CFPBSJMmMvIZLrdxeAPMQr/AKg==");
}

TEST(CleAppareil, ClesTireesVerifieesParOpenssl) {
    for (int i = 0; i < 4; ++i) {
        const auto d = tirer_cle_logicielle();
        auto publique = cle_publique_logicielle(d);
        ASSERT_TRUE(publique);
        // An uncompressed P-256 point takes 65 bytes and the key header before it 26, which makes
        // 91 for any key on this curve.
        ASSERT_EQ(publique->size(), 91u);
        const auto message = octets("repondeur-appareil.v1.AAAAbbbbCCCCdddd-_==");
        auto sig = signer_deterministe(d, message);
        ASSERT_TRUE(sig);
        EXPECT_TRUE(verifie_par_openssl(*publique, message, signature_der(*sig)));
        // The stored text reads back to the same key.
        EXPECT_EQ(cle(texte_cle_logicielle(d)), d);
    }
}

TEST(CleAppareil, ConversionDerStricte) {
    // r given on 33 bytes with its zero, s short: both right-aligned.
    const std::string r33 =
        "0221"
        "00" +
        std::string(64, 'f');
    const std::string s2 =
        "0202"
        "0102";
    // The declared length 0x27 is 39: 2 + 33 for r and 2 + 2 for s. The zero in front of r is
    // removed to get 32 bytes, and the two bytes of s are preceded by 30 zero bytes.
    auto p = der_vers_p1363(*commun::decoder_hex("3027" + r33 + s2));
    ASSERT_TRUE(p);
    EXPECT_EQ(hex(*p), std::string(64, 'f') + std::string(60, '0') + "0102");

    // In the last entry the lengths agree (0x26 is 38, or 35 + 3), so the needless zero is the
    // sole ground for refusal: a leading 00 is accepted only where the next byte has its high bit
    // set.
    const std::vector<std::string> illisibles = {
        "300602010102",            // shorter than 8 bytes
        "3106020101020101",        // not a SEQUENCE
        "3007020101020101",        // length not total − 2
        "3006020101020201",        // second INTEGER cut
        "3006020101030101",        // second tag not INTEGER
        "3006020002020101",        // zero length
        "3009020101020101020101",  // a third INTEGER
        "3026"
        "0221"
        "0011" +
            std::string(62, '1') + "020101",  // 00 kept before a low byte: 33 bytes
    };
    for (const auto& texte : illisibles) {
        auto der = commun::decoder_hex(texte);
        // Checks that the sample is proper hexadecimal, so that the refusal below comes from the
        // DER converter.
        ASSERT_TRUE(der) << texte;
        EXPECT_EQ(der_vers_p1363(*der), std::unexpected(std::string("signature DER illisible"))) << texte;
    }
}

TEST(CleAppareil, TexteDeLaCleRangee) {
    const auto d = cle(cle_rfc);
    EXPECT_EQ(cle(" C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721\n"), d);
    // 24 bytes are taken with leading zeros.
    auto courte = lire_texte_cle_logicielle(std::string(48, '1'));
    ASSERT_TRUE(courte);
    EXPECT_EQ(hex(*courte), std::string(16, '0') + std::string(48, '1'));
    // Refused here: empty text, an odd number of digits, 23 bytes, 33 bytes, zero, the order of
    // the curve's group, and characters that are not hexadecimal. A private scalar must lie
    // between 1 and the order minus 1, so the order itself is already too large.
    for (const std::string& texte :
         {std::string(), std::string(63, '1'), std::string(46, '1'), std::string(66, '1'),
          std::string(64, '0'),
          std::string("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"),
          std::string(62, '1') + "zz"})
        EXPECT_EQ(lire_texte_cle_logicielle(texte), std::unexpected(std::string("clé d'appareil illisible")))
            << texte;
    // The length is right for an uncompressed point, but such a point starts with 0x04, so the
    // leading byte alone is enough for a refusal.
    EXPECT_EQ(spki_p256(std::vector<std::uint8_t>(65, 0x05)),
              std::unexpected(std::string("clé publique P-256 inattendue")));
}

}  // namespace
}  // namespace tarvenn::compte
