/*
 * Checks the key schedule against the working group's vectors. The first test walks the epochs of
 * each group in order: it builds the group context, derives the epoch's secrets from the previous
 * init secret, the commit secret and the PSK secret, and compares each with the file. It then
 * reaches the same epoch from the joiner secret and tries the exporter. The second test checks how
 * a list of PSKs is combined into one secret.
 */
#include "mls/calendrier.h"

#include <gtest/gtest.h>

#include "mls/crypto.h"

#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(Calendrier, EpoquesChainees) {
    for (const auto& v : test::enregistrements_suite1("mls/key-schedule.json")) {
        SCOPED_TRACE(v.lieu());
        // This carries the chain from one epoch to the next; only the first value comes from the
        // file.
        Octets init = v.octets("initial_init_secret");
        std::uint64_t numero = 0;
        for (const auto& e : v.liste("epochs")) {
            SCOPED_TRACE(e.lieu());
            ContexteGroupe contexte;
            contexte.suite = suite_mls;
            contexte.groupe = v.octets("group_id");
            // Epochs count from 0 in file order, and the number is part of the encoded context
            // compared below.
            contexte.epoque = numero++;
            contexte.hachage_arbre = e.octets("tree_hash");
            contexte.hachage_transcription = e.octets("confirmed_transcript_hash");
            // The context enters the derivation, so an encoding mismatch here also explains wrong
            // secrets further down.
            EXPECT_EQ(encoder(contexte).value(), e.octets("group_context"));

            auto s = calculer_epoque(init, e.octets("commit_secret"), e.octets("psk_secret"), contexte);
            ASSERT_TRUE(s);
            EXPECT_EQ(s->secret_adhesion, e.octets("joiner_secret"));
            EXPECT_EQ(s->secret_bienvenue, e.octets("welcome_secret"));
            EXPECT_EQ(s->secret_init, e.octets("init_secret"));
            EXPECT_EQ(s->secret_donnees_emetteur, e.octets("sender_data_secret"));
            EXPECT_EQ(s->secret_chiffrement, e.octets("encryption_secret"));
            EXPECT_EQ(s->secret_exportateur, e.octets("exporter_secret"));
            EXPECT_EQ(s->authentifiant, e.octets("epoch_authenticator"));
            EXPECT_EQ(s->secret_externe, e.octets("external_secret"));
            EXPECT_EQ(s->cle_confirmation, e.octets("confirmation_key"));
            EXPECT_EQ(s->cle_appartenance, e.octets("membership_key"));
            EXPECT_EQ(s->psk_reprise, e.octets("resumption_psk"));
            // The external public key is not stored with the secrets; it is derived from the
            // external secret when needed.
            EXPECT_EQ(cle_publique_externe(s->secret_externe).value(), e.octets("external_pub"));

            // The same epoch reached from the joiner secret, as a new member does.
            auto rejoint =
                calculer_epoque_depuis_adhesion(s->secret_adhesion, e.octets("psk_secret"), contexte);
            ASSERT_TRUE(rejoint);
            EXPECT_EQ(rejoint->secret_epoque, s->secret_epoque);

            // The exporter label is the literal text of the file, the context is hex.
            const auto x = e.objet("exporter");
            auto exporte =
                exporter(s->secret_exportateur, x.texte("label"), x.octets("context"), x.entier("length"));
            ASSERT_TRUE(exporte);
            EXPECT_EQ(*exporte, x.octets("secret"));
            // The next epoch starts from the computed secret, not from the file's copy, so the
            // epochs are tested as a real chain.
            init = s->secret_init;
        }
    }
}

TEST(Calendrier, SecretPsk) {
    for (const auto& v : test::enregistrements_suite1("mls/psk_secret.json")) {
        SCOPED_TRACE(v.lieu());
        std::vector<PskEntree> psks;
        for (const auto& p : v.liste("psks")) {
            SCOPED_TRACE(p.lieu());
            IdPsk id;
            id.type = 1;
            id.id = p.octets("psk_id");
            id.nonce = p.octets("psk_nonce");
            // The order of the file must be kept: each PSK is mixed in with its position and the
            // total count, so swapping two would change the result.
            psks.push_back({id, p.octets("psk")});
        }
        auto secret = calculer_secret_psk(psks);
        ASSERT_TRUE(secret);
        EXPECT_EQ(*secret, v.octets("psk_secret")) << psks.size() << " PSK";
    }
}

}  // namespace
}  // namespace tarvenn::mls
