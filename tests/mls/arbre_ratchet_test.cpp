/*
 * Checks ArbreRatchet against the tree-validation vectors, then against trees damaged on purpose.
 * The first test decodes a serialized tree, encodes it back and compares the hash and resolution
 * of each node before running the structure, parent-hash and signature checks. The second takes
 * one of those trees as a list of nodes, spoils a fresh copy for each case and rebuilds it with
 * depuis. A bad shape is refused by depuis itself, while a wrong key or signature shows up only in
 * the verifier called afterwards.
 */
#include "mls/arbre_ratchet.h"

#include <gtest/gtest.h>

#include "vecteurs.h"

namespace tarvenn::mls {
namespace {

using test::hex;

TEST(ArbreRatchet, VecteursDeValidation) {
    for (const auto& v : test::enregistrements_suite1("mls/tree-validation.json")) {
        SCOPED_TRACE(v.lieu());
        auto arbre = ArbreRatchet::decoder(v.octets("tree"));
        ASSERT_TRUE(arbre) << texte(arbre.error());
        EXPECT_EQ(arbre->encoder().value(), v.octets("tree"));
        const auto hachages_attendus = v.liste_octets("tree_hashes");
        const auto resolutions = v.liste_listes("resolutions");
        // Both sizes are asserted before the loop, which indexes the expected lists by node number
        // and would read past a shorter one.
        ASSERT_EQ(hachages_attendus.size(), arbre->nombre_noeuds());
        ASSERT_EQ(resolutions.size(), arbre->nombre_noeuds());
        const auto hachages = arbre->hachages();
        for (std::uint32_t x = 0; x < arbre->nombre_noeuds(); ++x) {
            EXPECT_EQ(hachages[x], hachages_attendus[x]) << x;
            EXPECT_EQ(arbre->resolution(x), resolutions[x]) << x;
        }
        EXPECT_EQ(arbre->hachage_racine(), hachages[arbre::racine(arbre->nombre_feuilles())]);
        EXPECT_TRUE(arbre->verifier_structure());
        EXPECT_TRUE(arbre->verifier_hachages_parents());
        EXPECT_TRUE(arbre->verifier_signatures(v.octets("group_id")));
    }
}

// The first vector tree with a non-blank parent node, for the tampering cases.
ArbreRatchet arbre_avec_parents() {
    for (const auto& v : test::enregistrements_suite1("mls/tree-validation.json")) {
        SCOPED_TRACE(v.lieu());
        auto arbre = ArbreRatchet::decoder(v.octets("tree"));
        // Parents sit at the odd indices and leaves at the even ones, so with 7 nodes this looks
        // at 1, 3 and 5. A tree that failed to decode ends the loop at once.
        for (std::uint32_t x = 1; arbre && x < arbre->nombre_noeuds(); x += 2)
            if (arbre->parent(x)) return *arbre;
    }
    ADD_FAILURE() << "aucun arbre avec des nœuds parents";
    return {};
}

TEST(ArbreRatchet, AlterationsRefusees) {
    const ArbreRatchet modele = arbre_avec_parents();
    // Each case starts from a new copy, so the damage of one never reaches the next.
    auto noeuds = [&] {
        std::vector<ArbreRatchet::NoeudOptionnel> n;
        for (std::uint32_t x = 0; x < modele.nombre_noeuds(); ++x)
            n.push_back(modele.noeud(x));
        // Blanks at the end are dropped because depuis refuses a list that ends with one, as the
        // last cases show.
        while (!n.back())
            n.pop_back();
        return n;
    };

    // A parent's key changed: its parent hash no longer matches any child.
    auto n = noeuds();
    for (std::size_t x = 1; x < n.size(); x += 2) {
        if (!n[x]) continue;
        std::get<NoeudParent>(*n[x]).cle_chiffrement[0] ^= 1;
        break;
    }
    EXPECT_EQ(ArbreRatchet::depuis(n)->verifier_hachages_parents().error(), Erreur::Arbre);

    // A leaf's identity changed: its signature fails.
    n = noeuds();
    std::get<NoeudFeuille>(*n[0]).identifiant.identite.push_back('x');
    EXPECT_EQ(ArbreRatchet::depuis(n)->verifier_signatures({}).error(), Erreur::Signature);

    // Two leaves with the same encryption key.
    n = noeuds();
    std::get<NoeudFeuille>(*n[2]).cle_chiffrement = std::get<NoeudFeuille>(*n[0]).cle_chiffrement;
    EXPECT_EQ(ArbreRatchet::depuis(n)->verifier_structure().error(), Erreur::Arbre);

    // A leaf where a parent belongs, an even node count, a trailing blank node.
    n = noeuds();
    n[1] = n[0];
    EXPECT_EQ(ArbreRatchet::depuis(n).error(), Erreur::Arbre);
    n = noeuds();
    // The trimmed list has an odd count, so removing one node makes it even, for example 7 to 6.
    n.pop_back();
    EXPECT_EQ(ArbreRatchet::depuis(n).error(), Erreur::Arbre);
    n = noeuds();
    // Two blanks keep the count odd (7 becomes 9), so the refusal comes from the blank end and not
    // from the parity.
    n.push_back(std::nullopt);
    n.push_back(std::nullopt);
    EXPECT_EQ(ArbreRatchet::depuis(n).error(), Erreur::Arbre);
    EXPECT_EQ(ArbreRatchet::depuis({}).error(), Erreur::Arbre);
}

}  // namespace
}  // namespace tarvenn::mls
