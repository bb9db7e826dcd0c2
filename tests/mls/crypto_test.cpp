/*
 * Checks the cryptographic layer, from the labelled operations of the crypto-basics vectors down
 * to the Ed25519, X25519 and AEAD primitives. Deterministic results are compared byte for byte
 * with the file, while encryption is checked by a round trip. The remaining tests use freshly
 * generated or fixed keys to pin down which inputs are refused and with which error, and to make
 * sure that a key pair follows its private bytes.
 */
#include <gtest/gtest.h>

#include "mls/asymetrique.h"
#include "mls/crypto.h"
#include "mls/etiquettes.h"
#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(Crypto, VecteursDeBase) {
    for (const auto& v : test::enregistrements_suite1("mls/crypto-basics.json")) {
        SCOPED_TRACE(v.lieu());
        const auto r = v.objet("ref_hash");
        EXPECT_EQ(hachage_reference(r.texte("label"), r.octets("value")), r.octets("out"));

        const auto x = v.objet("expand_with_label");
        // The output length is an input of the derivation, so it is read from the record instead
        // of being assumed.
        auto etendu = etendre_avec_etiquette(x.octets("secret"), x.texte("label"), x.octets("context"),
                                             x.entier("length"));
        ASSERT_TRUE(etendu);
        EXPECT_EQ(*etendu, x.octets("out"));

        const auto d = v.objet("derive_secret");
        auto derive = deriver_secret(d.octets("secret"), d.texte("label"));
        ASSERT_TRUE(derive);
        EXPECT_EQ(*derive, d.octets("out"));

        const auto t = v.objet("derive_tree_secret");
        auto arbre = deriver_secret_arbre(t.octets("secret"), t.texte("label"), t.entier("generation"),
                                          t.entier("length"));
        ASSERT_TRUE(arbre);
        EXPECT_EQ(*arbre, t.octets("out"));

        const auto s = v.objet("sign_with_label");
        const std::string etiquette = s.texte("label");
        // The public key is recomputed from the private one, which ties the two halves of the
        // record together before they are used.
        EXPECT_EQ(ed25519_publique(s.octets("priv")).value(), s.octets("pub"));
        EXPECT_TRUE(
            verifier_avec_etiquette(s.octets("pub"), etiquette, s.octets("content"), s.octets("signature")));
        auto signature = signer_avec_etiquette(s.octets("priv"), etiquette, s.octets("content"));
        ASSERT_TRUE(signature);
        EXPECT_EQ(*signature, s.octets("signature"));  // Ed25519 is deterministic
        // The label is part of the signed content, so a correct signature does not verify under
        // another label.
        EXPECT_EQ(
            verifier_avec_etiquette(s.octets("pub"), "autre", s.octets("content"), s.octets("signature"))
                .error(),
            Erreur::Signature);

        const auto c = v.objet("encrypt_with_label");
        const std::string etiquette_c = c.texte("label");
        ChiffreHpke chiffre{c.octets("kem_output"), c.octets("ciphertext")};
        auto clair = dechiffrer_avec_etiquette(c.octets("priv"), etiquette_c, c.octets("context"), chiffre);
        ASSERT_TRUE(clair);
        EXPECT_EQ(*clair, c.octets("plaintext"));
        // Each encryption draws a new ephemeral key, so its output cannot be compared with the
        // file; decrypting it again is the check.
        auto nouveau =
            chiffrer_avec_etiquette(c.octets("pub"), etiquette_c, c.octets("context"), c.octets("plaintext"));
        ASSERT_TRUE(nouveau);
        EXPECT_EQ(
            dechiffrer_avec_etiquette(c.octets("priv"), etiquette_c, c.octets("context"), *nouveau).value(),
            c.octets("plaintext"));
    }
}

TEST(Crypto, PointsEd25519) {
    const PaireCles paire = ed25519_generer();
    // The third row is used again by index at the end of this test, so a row added before it would
    // change that case.
    const struct {
        Octets cle;
        bool valide;
    } cas[] = {
        {paire.publique, true},
        {hex("0100000000000000000000000000000000000000000000000000000000000000"), true},   // neutral point
        {hex("0200000000000000000000000000000000000000000000000000000000000000"), false},  // y = 2: no x
        {hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), false},  // y = p
        {hex("0100000000000000000000000000000000000000000000000000000000000080"), false},  // x = 0, sign 1
        {Octets(31, 1), false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(ed25519_point_valide(c.cle), c.valide) << test::en_hex(c.cle);

    const Octets message = hex("cafe");
    auto signature = ed25519_signer(paire.privee, message);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(ed25519_verifier(paire.publique, message, *signature));
    Octets alteree = *signature;
    // One flipped bit is enough; the length stays right, so the refusal comes from the
    // verification itself.
    alteree[10] ^= 0x40;
    EXPECT_EQ(ed25519_verifier(paire.publique, message, alteree).error(), Erreur::Signature);
    // A signature has 64 bytes. One of 63 is reported as a bad signature, not as a crypto failure.
    EXPECT_EQ(ed25519_verifier(paire.publique, message, Octets(63, 0)).error(), Erreur::Signature);
    // An invalid public key has its own error, distinct from that of a signature that does not
    // match.
    EXPECT_EQ(ed25519_verifier(cas[2].cle, message, *signature).error(), Erreur::ClePublique);
}

// A pair keeps its parsed key; a copy whose private bytes were replaced must use those bytes, not the
// key parsed for the old ones.
TEST(Crypto, ClesParseesSuiventLesOctets) {
    const Octets message = hex("cafe");
    const PaireCles signature = ed25519_generer(), autre_signature = ed25519_generer();
    PaireCles remplacee = signature;
    remplacee.privee = autre_signature.privee;
    // The copy must still hold the key parsed for the old bytes, otherwise the stale case would
    // not be exercised.
    ASSERT_TRUE(remplacee.evp);
    // The first pair is the unchanged control. The second must verify under the public key of the
    // bytes it now holds, although its own public field is still the old one.
    for (const auto& [paire, publique] :
         {std::pair{signature, signature.publique}, std::pair{remplacee, autre_signature.publique}}) {
        auto signe = ed25519_signer(paire, message);
        ASSERT_TRUE(signe);
        EXPECT_TRUE(ed25519_verifier(publique, message, *signe));
    }

    const PaireCles a = x25519_generer(), b = x25519_generer(), c = x25519_generer();
    // Both sides must reach the same shared secret, one starting from a whole pair and the other
    // from raw private bytes.
    EXPECT_EQ(x25519_accord(a, b.publique).value(), x25519_accord(b.privee, a.publique).value());
    PaireCles a_remplacee = a;
    a_remplacee.privee = c.privee;
    // Only the private half of the copy was replaced, so the other side must use the public key of
    // c, not that of a, to agree.
    EXPECT_EQ(x25519_accord(a_remplacee, b.publique).value(), x25519_accord(b.privee, c.publique).value());
    EXPECT_EQ(x25519_paire(c.privee).value().publique, c.publique);
    EXPECT_EQ(ed25519_paire(Octets(31, 1)).error(), Erreur::Crypto);
}

TEST(Crypto, Aead) {
    const Octets cle(16, 7), nonce(12, 9), aad = hex("01"), clair = hex("0203");
    auto chiffre = aead_chiffrer(cle, nonce, aad, clair);
    ASSERT_TRUE(chiffre);
    EXPECT_EQ(aead_dechiffrer(cle, nonce, aad, *chiffre).value(), clair);
    // The additional data is authenticated without being encrypted, so a different value makes
    // decryption fail.
    EXPECT_EQ(aead_dechiffrer(cle, nonce, hex("02"), *chiffre).error(), Erreur::Dechiffrement);
    // One byte is shorter than the authentication tag, and such input must give the ordinary
    // decryption error.
    EXPECT_EQ(aead_dechiffrer(cle, nonce, aad, hex("00")).error(), Erreur::Dechiffrement);
    // The key needs 16 bytes; with 15 the call fails before anything is encrypted.
    EXPECT_EQ(aead_chiffrer(Octets(15, 0), nonce, aad, clair).error(), Erreur::Crypto);
}

}  // namespace
}  // namespace tarvenn::mls
