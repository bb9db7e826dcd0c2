#include "mls/hpke.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(Hpke, VecteursRfc9180) {
    const auto entrees = test::charger("hpke/test-vectors.json");
    ASSERT_EQ(entrees.size(), 1u);
    const auto& v = entrees[0];
    ASSERT_EQ(v["mode"], 0);
    ASSERT_EQ(v["kem_id"], 32);

    auto destinataire = hpke::deriver_paire(hex(v["ikmR"]));
    auto ephemere = hpke::deriver_paire(hex(v["ikmE"]));
    ASSERT_TRUE(destinataire && ephemere);
    EXPECT_EQ(destinataire->privee, hex(v["skRm"]));
    EXPECT_EQ(destinataire->publique, hex(v["pkRm"]));
    EXPECT_EQ(ephemere->privee, hex(v["skEm"]));
    EXPECT_EQ(ephemere->publique, hex(v["pkEm"]));

    auto encapsulation = hpke::encapsuler(destinataire->publique, *ephemere);
    ASSERT_TRUE(encapsulation);
    EXPECT_EQ(encapsulation->enc, hex(v["enc"]));
    EXPECT_EQ(encapsulation->secret_partage, hex(v["shared_secret"]));
    auto decapsule = hpke::decapsuler(hex(v["enc"]), destinataire->privee);
    ASSERT_TRUE(decapsule);
    EXPECT_EQ(*decapsule, hex(v["shared_secret"]));

    auto emetteur = hpke::Contexte::etablir(encapsulation->secret_partage, hex(v["info"]));
    auto recepteur = hpke::Contexte::etablir(*decapsule, hex(v["info"]));
    ASSERT_TRUE(emetteur && recepteur);
    EXPECT_EQ(emetteur->contexte_calendrier(), hex(v["key_schedule_context"]));
    EXPECT_EQ(emetteur->secret(), hex(v["secret"]));
    EXPECT_EQ(emetteur->cle(), hex(v["key"]));
    EXPECT_EQ(emetteur->nonce_base(), hex(v["base_nonce"]));
    EXPECT_EQ(emetteur->secret_exportateur(), hex(v["exporter_secret"]));

    ASSERT_EQ(v["encryptions"].size(), 257u);
    for (const auto& c : v["encryptions"]) {
        auto chiffre = emetteur->sceller(hex(c["aad"]), hex(c["pt"]));
        ASSERT_TRUE(chiffre);
        EXPECT_EQ(*chiffre, hex(c["ct"]));
        auto clair = recepteur->ouvrir(hex(c["aad"]), hex(c["ct"]));
        ASSERT_TRUE(clair);
        EXPECT_EQ(*clair, hex(c["pt"]));
    }
    for (const auto& x : v["exports"]) {
        auto exporte = emetteur->exporter(hex(x["exporter_context"]), x["L"]);
        ASSERT_TRUE(exporte);
        EXPECT_EQ(*exporte, hex(x["exported_value"]));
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
    EXPECT_EQ(hpke::ouvrir(scelle->enc, destinataire.privee, hex("0103"), aad, scelle->chiffre).error(),
              Erreur::Dechiffrement);
    // A small-order point as ephemeral key gives an all-zero secret: refused.
    EXPECT_EQ(hpke::ouvrir(Octets(32, 0), destinataire.privee, info, aad, scelle->chiffre).error(),
              Erreur::ClePublique);
    EXPECT_EQ(hpke::ouvrir(hex("01"), destinataire.privee, info, aad, scelle->chiffre).error(),
              Erreur::ClePublique);
}

}  // namespace
}  // namespace tarvenn::mls
