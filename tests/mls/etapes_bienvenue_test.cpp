/*
 * Follows a new member through a Welcome, one step at a time, on the working group's vectors. The
 * key package's reference and init key open the group secrets, the joiner secret in them opens the
 * group info, and both lead to the epoch's keys. Each step needs the result of the one before it.
 */
#include "mls/etapes_bienvenue.h"

#include <gtest/gtest.h>

#include "mls/calendrier.h"
#include "mls/crypto.h"
#include "mls/message.h"
#include "mls/transcription.h"
#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(Accueil, VecteursWelcome) {
    for (const auto& v : test::enregistrements_suite1("mls/welcome.json")) {
        SCOPED_TRACE(v.lieu());
        auto paquet = decoder<MessageMls>(v.octets("key_package"));
        auto bienvenue = decoder<MessageMls>(v.octets("welcome"));
        ASSERT_TRUE(paquet && bienvenue);
        const auto& pc = std::get<PaquetCles>(paquet->corps);
        const auto& b = std::get<Bienvenue>(bienvenue->corps);
        EXPECT_TRUE(verifier_paquet(pc));

        auto secrets = ouvrir_secrets(b, reference(pc).value(), v.octets("init_priv"));
        ASSERT_TRUE(secrets) << texte(secrets.error());
        EXPECT_TRUE(secrets->psks.empty());
        // The Welcome names no PSK, so the secret of an empty list is used, both to open the group
        // info and to derive the epoch.
        const Octets psk = calculer_secret_psk({}).value();
        auto info = ouvrir_info(b.info_chiffree, secret_bienvenue(secrets->secret_adhesion, psk).value());
        ASSERT_TRUE(info) << texte(info.error());
        EXPECT_TRUE(verifier_info(*info, v.octets("signer_pub")));

        auto epoque = calculer_epoque_depuis_adhesion(secrets->secret_adhesion, psk, info->contexte);
        ASSERT_TRUE(epoque);
        // The tag matches only if the derived confirmation key and the transcript hash both agree
        // with the committer's.
        EXPECT_TRUE(verifier_tag_confirmation(epoque->cle_confirmation, info->contexte.hachage_transcription,
                                              info->tag_confirmation));

        // Opening with another key, or for another reference, fails cleanly.
        EXPECT_FALSE(ouvrir_secrets(b, reference(pc).value(), Octets(32, 1)));
        EXPECT_EQ(ouvrir_secrets(b, Octets(32, 0), v.octets("init_priv")).error(), Erreur::Dechiffrement);
        InfoGroupe altere = *info;
        // The signature covers the signer's index, so changing it alone is refused even with the
        // right public key.
        ++altere.signataire;
        EXPECT_EQ(verifier_info(altere, v.octets("signer_pub")).error(), Erreur::Signature);
    }
}

}  // namespace
}  // namespace tarvenn::mls
