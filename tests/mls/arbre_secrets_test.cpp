/*
 * Checks the keys that ArbreSecrets derives, first against the secret-tree vectors and then for
 * its rules on order and reuse. A key is requested by leaf, ratchet type and generation, and a
 * request changes the state: a generation is handed out once, and moving ahead keeps only a few
 * earlier ones. The second test therefore depends on the order of its calls.
 */
#include "mls/arbre_secrets.h"

#include <gtest/gtest.h>

#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(ArbreSecrets, Vecteurs) {
    for (const auto& v : test::enregistrements_suite1("mls/secret-tree.json")) {
        SCOPED_TRACE(v.lieu());
        const auto d = v.objet("sender_data");
        // The sender-data key and nonce depend on the ciphertext as well as on the secret; the
        // tree built below plays no part in them.
        auto emetteur = cles_donnees_emetteur(d.octets("sender_data_secret"), d.octets("ciphertext"));
        ASSERT_TRUE(emetteur);
        EXPECT_EQ(emetteur->cle, d.octets("key"));
        EXPECT_EQ(emetteur->nonce, d.octets("nonce"));

        const auto generations = v.liste("leaves");
        const auto feuilles = static_cast<std::uint32_t>(generations.size());
        // The leaf count shapes the tree and so the secret each leaf gets, hence it must equal the
        // number of entries in the record.
        ArbreSecrets arbre(v.octets("encryption_secret"), feuilles);
        for (std::uint32_t f = 0; f < feuilles; ++f) {
            for (const auto& g : generations[f].elements()) {
                const std::uint32_t generation = g.entier("generation");
                auto poignee = arbre.cle(f, TypeRatchet::Poignee, generation);
                auto application = arbre.cle(f, TypeRatchet::Application, generation);
                ASSERT_TRUE(poignee && application) << f << "/" << generation;
                EXPECT_EQ(poignee->cle, g.octets("handshake_key"));
                EXPECT_EQ(poignee->nonce, g.octets("handshake_nonce"));
                EXPECT_EQ(application->cle, g.octets("application_key"));
                EXPECT_EQ(application->nonce, g.octets("application_nonce"));
            }
        }
    }
}

TEST(ArbreSecrets, DesordreBorneEtUsageUnique) {
    // Both trees start from the same secret. One is used up by the requests, the other stays
    // untouched to give the expected key.
    ArbreSecrets arbre(Octets(32, 1), 4);
    ArbreSecrets reference(Octets(32, 1), 4);
    auto cle10 = arbre.cle(2, TypeRatchet::Application, 10);
    ASSERT_TRUE(cle10);
    // A key serves once.
    EXPECT_EQ(arbre.cle(2, TypeRatchet::Application, 10).error(), Erreur::Generation);
    // The five generations before the newest stay available, older ones are gone.
    EXPECT_TRUE(arbre.cle(2, TypeRatchet::Application, 5));
    EXPECT_TRUE(arbre.cle(2, TypeRatchet::Application, 9));
    // With 10 as the newest, the window reaches back to 10 - 5 = 5, so 4 is the first generation
    // lost.
    EXPECT_EQ(arbre.cle(2, TypeRatchet::Application, 4).error(), Erreur::Generation);
    // The other ratchet and the other leaves are independent; the keys match a fresh derivation.
    auto poignee = arbre.cle(2, TypeRatchet::Poignee, 0);
    ASSERT_TRUE(poignee);
    // The reference has served nothing yet, so its next handshake key is that of generation 0.
    EXPECT_EQ(poignee->cle, reference.prochaine(2, TypeRatchet::Poignee)->cle);
    // Forward reach is bounded, and leaves beyond the tree are refused.
    EXPECT_TRUE(arbre.cle(3, TypeRatchet::Application, ArbreSecrets::distance_max));
    // Leaf 1 has not moved from its start, so this request is one step past the limit that leaf 3
    // just reached.
    EXPECT_EQ(arbre.cle(1, TypeRatchet::Application, ArbreSecrets::distance_max + 1).error(),
              Erreur::Generation);
    // Four leaves are numbered 0 to 3, which makes 4 the first index outside.
    EXPECT_EQ(arbre.cle(4, TypeRatchet::Application, 0).error(), Erreur::Generation);
}

}  // namespace
}  // namespace tarvenn::mls
