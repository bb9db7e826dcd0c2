/*
 * Checks the index arithmetic of MLS ratchet trees, stored as flat arrays with leaves on even
 * indices and parents on odd ones. Published vectors cover every node of each listed size, and a
 * hand-worked tree of 8 leaves covers paths and subtrees.
 */
#include "mls/math_arbre.h"

#include <gtest/gtest.h>

#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

TEST(MathArbre, Vecteurs) {
    for (const auto& v : test::enregistrements("mls/tree-math.json")) {
        SCOPED_TRACE(v.lieu());
        const std::uint32_t feuilles = v.entier("n_leaves");
        // n leaves need 2n - 1 nodes: 8 leaves give 15.
        EXPECT_EQ(arbre::largeur(feuilles), v.entier("n_nodes"));
        EXPECT_EQ(arbre::racine(feuilles), v.entier("root"));
        const auto gauches = v.liste_indices("left"), droites = v.liste_indices("right"),
                   parents = v.liste_indices("parent"), freres = v.liste_indices("sibling");
        // Sizes are asserted first because the loop below indexes all four lists up to the tree's
        // width.
        for (const auto* liste : {&gauches, &droites, &parents, &freres})
            ASSERT_EQ(liste->size(), arbre::largeur(feuilles));
        for (std::uint32_t x = 0; x < arbre::largeur(feuilles); ++x) {
            EXPECT_EQ(arbre::gauche(x), gauches[x]) << x;
            EXPECT_EQ(arbre::droite(x), droites[x]) << x;
            EXPECT_EQ(arbre::parent(x, feuilles), parents[x]) << x;
            EXPECT_EQ(arbre::frere(x, feuilles), freres[x]) << x;
        }
    }
}

TEST(MathArbre, CheminsEtSousArbres) {
    // 8 leaves: leaf 2 (node 4) goes up through 5, 3, 7; its copath is 6, 1, 11.
    EXPECT_EQ(arbre::chemin_direct(4, 8), (std::vector<arbre::Noeud>{5, 3, 7}));
    // Each entry is the sibling of a step on the way up: 6 of 4, 1 of 5, 11 of 3.
    EXPECT_EQ(arbre::copath(4, 8), (std::vector<arbre::Noeud>{6, 1, 11}));
    EXPECT_TRUE(arbre::dans_sous_arbre(4, 3));
    EXPECT_TRUE(arbre::dans_sous_arbre(0, 7));
    // Node 3 covers nodes 0 to 6, so 8 lies outside.
    EXPECT_FALSE(arbre::dans_sous_arbre(8, 3));
    // Node 7 is the root, and 20 is past the last node, 14.
    EXPECT_FALSE(arbre::parent(7, 8));
    EXPECT_FALSE(arbre::parent(20, 8));
}

}  // namespace
}  // namespace tarvenn::mls
