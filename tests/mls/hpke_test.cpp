/*
 * Replays one RFC 9180 vector through key derivation, encapsulation, key schedule, encryption and
 * export, then tries the one-call seal and open on fresh keys with one input changed at a time. In
 * the first test each stage works on the output of the one before it, so the first mismatch shows
 * which stage broke. The sender and receiver contexts keep their own message counters, which makes
 * the order of the encryption loop part of the test.
 */
#include "mls/hpke.h"

#include <gtest/gtest.h>

#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(Hpke, VecteursRfc9180) {
    const auto entrees = test::enregistrements("hpke/test-vectors.json");
    ASSERT_EQ(entrees.size(), 1u);
    const auto& v = entrees[0];
    // The calls below take neither a mode nor a KEM identifier, so an entry for another suite
    // would only show up later as unrelated mismatches.
    ASSERT_EQ(v.entier("mode"), 0u);
    ASSERT_EQ(v.entier("kem_id"), 32u);

    auto destinataire = hpke::deriver_paire(v.octets("ikmR"));
    auto ephemere = hpke::deriver_paire(v.octets("ikmE"));
    ASSERT_TRUE(destinataire && ephemere);
    EXPECT_EQ(destinataire->privee, v.octets("skRm"));
    EXPECT_EQ(destinataire->publique, v.octets("pkRm"));
    EXPECT_EQ(ephemere->privee, v.octets("skEm"));
    EXPECT_EQ(ephemere->publique, v.octets("pkEm"));

    // The ephemeral pair is passed in, so enc and the shared secret are reproducible and can be
    // compared with the vector.
    auto encapsulation = hpke::encapsuler(destinataire->publique, *ephemere);
    ASSERT_TRUE(encapsulation);
    EXPECT_EQ(encapsulation->enc, v.octets("enc"));
    EXPECT_EQ(encapsulation->secret_partage, v.octets("shared_secret"));
    auto decapsule = hpke::decapsuler(v.octets("enc"), destinataire->privee);
    ASSERT_TRUE(decapsule);
    EXPECT_EQ(*decapsule, v.octets("shared_secret"));

    auto emetteur = hpke::Contexte::etablir(encapsulation->secret_partage, v.octets("info"));
    // Built from the decapsulated secret, not the sender's copy. Its fields aren't compared
    // directly; the openings in the loop prove them.
    auto recepteur = hpke::Contexte::etablir(*decapsule, v.octets("info"));
    ASSERT_TRUE(emetteur && recepteur);
    EXPECT_EQ(emetteur->contexte_calendrier(), v.octets("key_schedule_context"));
    EXPECT_EQ(emetteur->secret(), v.octets("secret"));
    EXPECT_EQ(emetteur->cle(), v.octets("key"));
    EXPECT_EQ(emetteur->nonce_base(), v.octets("base_nonce"));
    EXPECT_EQ(emetteur->secret_exportateur(), v.octets("exporter_secret"));

    // 257 messages take the sequence number from 0 to 256, so the counter mixed into the nonce
    // carries into its second byte.
    ASSERT_EQ(v.liste("encryptions").size(), 257u);
    for (const auto& c : v.liste("encryptions")) {
        SCOPED_TRACE(c.lieu());
        auto chiffre = emetteur->sceller(c.octets("aad"), c.octets("pt"));
        ASSERT_TRUE(chiffre);
        EXPECT_EQ(*chiffre, c.octets("ct"));
        auto clair = recepteur->ouvrir(c.octets("aad"), c.octets("ct"));
        ASSERT_TRUE(clair);
        EXPECT_EQ(*clair, c.octets("pt"));
    }
    for (const auto& x : v.liste("exports")) {
        SCOPED_TRACE(x.lieu());
        auto exporte = emetteur->exporter(x.octets("exporter_context"), x.entier("L"));
        ASSERT_TRUE(exporte);
        EXPECT_EQ(*exporte, x.octets("exported_value"));
    }
}

TEST(Hpke, ScelleOuvertEtAltere) {
    const PaireCles destinataire = x25519_generer();
    const Octets info = hex("0102"), aad = hex("aa"), clair = hex("48656c6c6f");
    auto scelle = hpke::sceller(destinataire.publique, info, aad, clair);
    ASSERT_TRUE(scelle);
    auto ouvert = hpke::ouvrir(scelle->enc, destinataire.privee, info, aad, scelle->chiffre);
    ASSERT_TRUE(ouvert);
    EXPECT_EQ(*ouvert, clair);

    Octets altere = scelle->chiffre;
    altere[0] ^= 1;
    EXPECT_EQ(hpke::ouvrir(scelle->enc, destinataire.privee, info, aad, altere).error(),
              Erreur::Dechiffrement);
    // info enters the key schedule, so a different value yields another key and fails just like an
    // altered ciphertext.
    EXPECT_EQ(hpke::ouvrir(scelle->enc, destinataire.privee, hex("0103"), aad, scelle->chiffre).error(),
              Erreur::Dechiffrement);
    // A small-order point as ephemeral key gives an all-zero secret: refused.
    EXPECT_EQ(hpke::ouvrir(Octets(32, 0), destinataire.privee, info, aad, scelle->chiffre).error(),
              Erreur::ClePublique);
    // One byte can't be an X25519 public key, which is 32 bytes long.
    EXPECT_EQ(hpke::ouvrir(hex("01"), destinataire.privee, info, aad, scelle->chiffre).error(),
              Erreur::ClePublique);
}

}  // namespace
}  // namespace tarvenn::mls
