#include "mls/treekem.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mls/crypto.h"
#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(OperationsArbre, Vecteurs) {
    for (const auto& v : test::entrees_suite1("mls/tree-operations.json")) {
        auto arbre = ArbreRatchet::decoder(hex(v["tree_before"]));
        ASSERT_TRUE(arbre);
        EXPECT_EQ(arbre->hachage_racine(), hex(v["tree_hash_before"]));
        auto proposition = decoder<Proposition>(hex(v["proposal"]));
        ASSERT_TRUE(proposition);
        if (const auto* ajout = std::get_if<Ajout>(&proposition->corps)) {
            ASSERT_TRUE(arbre->ajouter(ajout->paquet.feuille));
        } else if (const auto* maj = std::get_if<MiseAJour>(&proposition->corps)) {
            ASSERT_TRUE(arbre->remplacer(v["proposal_sender"], maj->feuille));
        } else {
            ASSERT_TRUE(arbre->retirer(std::get<Retrait>(proposition->corps).feuille));
        }
        EXPECT_EQ(arbre->encoder().value(), hex(v["tree_after"]));
        EXPECT_EQ(arbre->hachage_racine(), hex(v["tree_hash_after"]));
    }
}

// The new epoch's context the path secrets are encrypted to (its tree hash is set on merge).
ContexteGroupe contexte(const nlohmann::json& v) {
    ContexteGroupe c;
    c.suite = suite_mls;
    c.groupe = hex(v["group_id"]);
    c.epoque = v["epoch"];
    c.hachage_transcription = hex(v["confirmed_transcript_hash"]);
    return c;
}

// The private keys a leaf holds: its own and those of the path secrets it knows.
ClesPrivees cles(const nlohmann::json& prive) {
    ClesPrivees c;
    c[arbre::noeud_de_feuille(prive["index"])] = hex(prive["encryption_priv"]);
    for (const auto& ps : prive["path_secrets"])
        c[ps["node"]] = paire_de_noeud(hex(ps["path_secret"]))->privee;
    return c;
}

TEST(TreeKemVecteurs, CheminsRecus) {
    for (const auto& v : test::entrees_suite1("mls/treekem.json")) {
        const auto avant = ArbreRatchet::decoder(hex(v["ratchet_tree"]));
        ASSERT_TRUE(avant);
        for (const auto& u : v["update_paths"]) {
            const std::uint32_t emetteur = u["sender"];
            auto chemin = decoder<CheminMaj>(hex(u["update_path"]));
            ASSERT_TRUE(chemin);
            for (const auto& prive : v["leaves_private"]) {
                const std::uint32_t moi = prive["index"];
                if (moi == emetteur) continue;
                ArbreRatchet arbre = *avant;
                ClesPrivees c = cles(prive);
                auto applique = appliquer_chemin(arbre, emetteur, *chemin, moi, c, contexte(v), {});
                ASSERT_TRUE(applique) << emetteur << " -> " << moi << " : " << texte(applique.error());
                EXPECT_EQ(applique->secret_chemin, hex(u["path_secrets"][moi]));
                EXPECT_EQ(applique->secret_commit, hex(u["commit_secret"]));
                EXPECT_EQ(arbre.hachage_racine(), hex(u["tree_hash_after"]));
                EXPECT_TRUE(arbre.verifier_hachages_parents());
            }
        }
    }
}

TEST(TreeKemVecteurs, CheminsCrees) {
    for (const auto& v : test::entrees_suite1("mls/treekem.json")) {
        const auto avant = ArbreRatchet::decoder(hex(v["ratchet_tree"]));
        ASSERT_TRUE(avant);
        const ContexteGroupe ctx = contexte(v);
        for (const auto& emetteur : v["leaves_private"]) {
            const std::uint32_t index = emetteur["index"];
            ArbreRatchet arbre = *avant;
            auto cree =
                creer_chemin(arbre, index, *arbre.feuille(index), hex(emetteur["signature_priv"]), ctx, {});
            ASSERT_TRUE(cree) << texte(cree.error());
            EXPECT_TRUE(arbre.valider(ctx.groupe));
            for (const auto& prive : v["leaves_private"]) {
                const std::uint32_t moi = prive["index"];
                if (moi == index) continue;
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
