/*
 * Computes the relations between nodes of a binary tree kept as an array, where leaves have even
 * indices and inner nodes odd ones. A node's level comes from its trailing one bits, and its
 * children from that level alone. Going up also needs the leaf count, because the right edge of
 * the tree may be incomplete. The sibling, direct path and copath are all built on that upward
 * step.
 */
#include "mls/math_arbre.h"

namespace tarvenn::mls::arbre {

std::uint32_t niveau(Noeud x) {
    std::uint32_t k = 0;
    while (((x >> k) & 1u) == 1u)
        ++k;
    return k;
}

std::uint32_t largeur(std::uint32_t feuilles) {
    return feuilles == 0 ? 0 : 2 * (feuilles - 1) + 1;
}

Noeud racine(std::uint32_t feuilles) {
    const std::uint32_t w = largeur(feuilles);
    std::uint32_t k = 0;
    // For 5 leaves the width is 9, k stops at 3 and the root is 7. With no leaves the loop does
    // not run and the result is 0.
    while ((1u << (k + 1)) <= w)
        ++k;  // floor(log2(w))
    return (1u << k) - 1;
}

std::optional<Noeud> gauche(Noeud x) {
    const std::uint32_t k = niveau(x);
    if (k == 0) return std::nullopt;
    // Node 3 (level 2) has left child 3 ^ 2 = 1 and, in droite(), right child 3 ^ 6 = 5.
    return x ^ (1u << (k - 1));
}

std::optional<Noeud> droite(Noeud x) {
    const std::uint32_t k = niveau(x);
    if (k == 0) return std::nullopt;
    return x ^ (3u << (k - 1));
}

namespace {

Noeud pas_vers_parent(Noeud x) {
    const std::uint32_t k = niveau(x);
    const std::uint32_t b = (x >> (k + 1)) & 1u;
    return (x | (1u << k)) ^ (b << (k + 1));
}

}  // namespace

std::optional<Noeud> parent(Noeud x, std::uint32_t feuilles) {
    if (x >= largeur(feuilles) || x == racine(feuilles)) return std::nullopt;
    Noeud p = pas_vers_parent(x);
    // The step assumes a full tree, so it can land beyond the width and has to be repeated. With 5
    // leaves, node 8 goes to 9, then 11, then 7, which is its parent.
    while (p >= largeur(feuilles))
        p = pas_vers_parent(p);
    return p;
}

std::optional<Noeud> frere(Noeud x, std::uint32_t feuilles) {
    const auto p = parent(x, feuilles);
    if (!p) return std::nullopt;
    return x < *p ? droite(*p) : gauche(*p);
}

std::vector<Noeud> chemin_direct(Noeud x, std::uint32_t feuilles) {
    std::vector<Noeud> chemin;
    for (auto p = parent(x, feuilles); p; p = parent(*p, feuilles))
        chemin.push_back(*p);
    return chemin;
}

std::vector<Noeud> copath(Noeud x, std::uint32_t feuilles) {
    std::vector<Noeud> resultat;
    for (auto courant = std::optional<Noeud>(x); courant && *courant != racine(feuilles);
         courant = parent(*courant, feuilles)) {
        resultat.push_back(*frere(*courant, feuilles));
    }
    return resultat;
}

bool dans_sous_arbre(Noeud x, Noeud ancetre) {
    const std::uint32_t k = niveau(ancetre);
    // The subtree of a node at level k spans [ancetre - (2^k - 1), ancetre + (2^k - 1)].
    const std::uint64_t demi = (std::uint64_t{1} << k) - 1;
    return std::uint64_t{x} + demi >= ancetre && std::uint64_t{x} <= std::uint64_t{ancetre} + demi;
}

}  // namespace tarvenn::mls::arbre
