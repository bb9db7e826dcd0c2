/*
 * Checks the ratchet tree against the suite 1 vectors: proposals applied to a tree, recorded
 * update paths received by the other leaves, then paths created here and received in the same way.
 * The two path tests share contexte and cles, which turn a vector record into the group context
 * and the private keys of one leaf. Each receiver starts from its own copy of the decoded tree and
 * must reach the sender's commit secret and root hash.
 */
#include "mls/treekem.h"

#include <gtest/gtest.h>

#include "mls/crypto.h"
#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(OperationsArbre, Vecteurs) {
    for (const auto& v : test::enregistrements_suite1("mls/tree-operations.json")) {
        SCOPED_TRACE(v.lieu());
        auto arbre = ArbreRatchet::decoder(v.octets("tree_before"));
        ASSERT_TRUE(arbre);
        EXPECT_EQ(arbre->hachage_racine(), v.octets("tree_hash_before"));
        auto proposition = decoder<Proposition>(v.octets("proposal"));
        ASSERT_TRUE(proposition);
        if (const auto* ajout = std::get_if<Ajout>(&proposition->corps)) {
            ASSERT_TRUE(arbre->ajouter(ajout->paquet.feuille));
        } else if (const auto* maj = std::get_if<MiseAJour>(&proposition->corps)) {
            // The new leaf does not say which one it replaces, so the sender's index comes from
            // the vector record.
            ASSERT_TRUE(arbre->remplacer(v.entier("proposal_sender"), maj->feuille));
        } else {
            // std::get throws if the proposal is of any other type, so a vector the test does not
            // handle fails instead of passing unchecked.
            ASSERT_TRUE(arbre->retirer(std::get<Retrait>(proposition->corps).feuille));
        }
        EXPECT_EQ(arbre->encoder().value(), v.octets("tree_after"));
        EXPECT_EQ(arbre->hachage_racine(), v.octets("tree_hash_after"));
    }
}

// The new epoch's context the path secrets are encrypted to (its tree hash is set on merge).
ContexteGroupe contexte(const test::Enregistrement& v) {
    ContexteGroupe c;
    c.suite = suite_mls;
    c.groupe = v.octets("group_id");
    c.epoque = v.entier("epoch");
    c.hachage_transcription = v.octets("confirmed_transcript_hash");
    return c;
}

// The private keys a leaf holds: its own and those of the path secrets it knows.
ClesPrivees cles(const test::Enregistrement& prive) {
    ClesPrivees c;
    // Keys are filed by node index, not leaf index: in the MLS array numbering leaf 3 is node 6.
    // The path secrets below already give node indexes.
    c[arbre::noeud_de_feuille(prive.entier("index"))] = prive.octets("encryption_priv");
    for (const auto& ps : prive.liste("path_secrets"))
        c[ps.entier("node")] = paire_de_noeud(ps.octets("path_secret"))->privee;
    return c;
}

TEST(TreeKemVecteurs, CheminsRecus) {
    for (const auto& v : test::enregistrements_suite1("mls/treekem.json")) {
        SCOPED_TRACE(v.lieu());
        const auto avant = ArbreRatchet::decoder(v.octets("ratchet_tree"));
        ASSERT_TRUE(avant);
        for (const auto& u : v.liste("update_paths")) {
            SCOPED_TRACE(u.lieu());
            const std::uint32_t emetteur = u.entier("sender");
            auto chemin = decoder<CheminMaj>(u.octets("update_path"));
            const auto secrets_chemin = u.liste_octets("path_secrets");
            ASSERT_TRUE(chemin);
            for (const auto& prive : v.liste("leaves_private")) {
                SCOPED_TRACE(prive.lieu());
                const std::uint32_t moi = prive.entier("index");
                // The path is encrypted to the other leaves; the sender has no part of it to open.
                if (moi == emetteur) continue;
                // appliquer_chemin changes the tree it is given, as the hash checks below show, so
                // a shared tree would carry one receiver's result into the next.
                ArbreRatchet arbre = *avant;
                ClesPrivees c = cles(prive);
                auto applique = appliquer_chemin(arbre, emetteur, *chemin, moi, c, contexte(v), {});
                ASSERT_TRUE(applique) << emetteur << " -> " << moi << " : " << texte(applique.error());
                // The list is indexed by leaf, one entry per leaf with null where there is none;
                // at() throws if it is too short.
                EXPECT_EQ(applique->secret_chemin, secrets_chemin.at(moi));
                EXPECT_EQ(applique->secret_commit, u.octets("commit_secret"));
                EXPECT_EQ(arbre.hachage_racine(), u.octets("tree_hash_after"));
                EXPECT_TRUE(arbre.verifier_hachages_parents());
            }
        }
    }
}

// A created path has no recorded result to compare with, so the sender's own tree and commit
// secret serve as the reference for each receiver.
TEST(TreeKemVecteurs, CheminsCrees) {
    for (const auto& v : test::enregistrements_suite1("mls/treekem.json")) {
        SCOPED_TRACE(v.lieu());
        const auto avant = ArbreRatchet::decoder(v.octets("ratchet_tree"));
        ASSERT_TRUE(avant);
        const ContexteGroupe ctx = contexte(v);
        for (const auto& emetteur : v.liste("leaves_private")) {
            SCOPED_TRACE(emetteur.lieu());
            const std::uint32_t index = emetteur.entier("index");
            ArbreRatchet arbre = *avant;
            auto cree =
                creer_chemin(arbre, index, *arbre.feuille(index), emetteur.octets("signature_priv"), ctx, {});
            ASSERT_TRUE(cree) << texte(cree.error());
            EXPECT_TRUE(arbre.valider(ctx.groupe));
            for (const auto& prive : v.liste("leaves_private")) {
                SCOPED_TRACE(prive.lieu());
                const std::uint32_t moi = prive.entier("index");
                if (moi == index) continue;
                // Receivers start from the tree before the path; arbre already holds the sender's
                // changes.
                ArbreRatchet recu = *avant;
                ClesPrivees c = cles(prive);
                auto applique = appliquer_chemin(recu, index, cree->chemin, moi, c, ctx, {});
                ASSERT_TRUE(applique) << index << " -> " << moi << " : " << texte(applique.error());
                EXPECT_EQ(applique->secret_commit, cree->secret_commit);
                EXPECT_EQ(recu.hachage_racine(), arbre.hachage_racine());
            }
        }
    }
}

}  // namespace
}  // namespace tarvenn::mls
