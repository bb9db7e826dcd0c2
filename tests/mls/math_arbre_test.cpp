#include "mls/math_arbre.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

std::optional<std::uint32_t> attendu(const nlohmann::json& v) {
    if (v.is_null()) return std::nullopt;
    return v.get<std::uint32_t>();
}

TEST(MathArbre, Vecteurs) {
    for (const auto& v : test::charger("mls/tree-math.json")) {
        const std::uint32_t feuilles = v["n_leaves"];
        EXPECT_EQ(arbre::largeur(feuilles), v["n_nodes"].get<std::uint32_t>());
        EXPECT_EQ(arbre::racine(feuilles), v["root"].get<std::uint32_t>());
        for (std::uint32_t x = 0; x < arbre::largeur(feuilles); ++x) {
            EXPECT_EQ(arbre::gauche(x), attendu(v["left"][x])) << x;
            EXPECT_EQ(arbre::droite(x), attendu(v["right"][x])) << x;
            EXPECT_EQ(arbre::parent(x, feuilles), attendu(v["parent"][x])) << x;
            EXPECT_EQ(arbre::frere(x, feuilles), attendu(v["sibling"][x])) << x;
        }
    }
}

TEST(MathArbre, CheminsEtSousArbres) {
    // 8 leaves: leaf 2 (node 4) goes up through 5, 3, 7; its copath is 6, 1, 11.
    EXPECT_EQ(arbre::chemin_direct(4, 8), (std::vector<arbre::Noeud>{5, 3, 7}));
    EXPECT_EQ(arbre::copath(4, 8), (std::vector<arbre::Noeud>{6, 1, 11}));
    EXPECT_TRUE(arbre::dans_sous_arbre(4, 3));
    EXPECT_TRUE(arbre::dans_sous_arbre(0, 7));
    EXPECT_FALSE(arbre::dans_sous_arbre(8, 3));
    EXPECT_FALSE(arbre::parent(7, 8));
    EXPECT_FALSE(arbre::parent(20, 8));
}

}  // namespace
}  // namespace tarvenn::mls
