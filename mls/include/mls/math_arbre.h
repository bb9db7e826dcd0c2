// Index arithmetic of the array-based binary tree (RFC 9420 §4.2 and appendix C).
// Leaves sit at even node indices; trees hold a power-of-two number of leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvenn::mls::arbre {

using Noeud = std::uint32_t;

inline Noeud noeud_de_feuille(std::uint32_t feuille) {
    return 2 * feuille;
}
inline std::uint32_t feuille_de_noeud(Noeud x) {
    return x / 2;
}
inline bool est_feuille(Noeud x) {
    return x % 2 == 0;
}

std::uint32_t niveau(Noeud x);
std::uint32_t largeur(std::uint32_t feuilles);  // node count for this many leaves
Noeud racine(std::uint32_t feuilles);
std::optional<Noeud> gauche(Noeud x);
std::optional<Noeud> droite(Noeud x);
std::optional<Noeud> parent(Noeud x, std::uint32_t feuilles);
std::optional<Noeud> frere(Noeud x, std::uint32_t feuilles);
// Ancestors of a node from its parent up to the root.
std::vector<Noeud> chemin_direct(Noeud x, std::uint32_t feuilles);
// Siblings of the nodes of {x} + direct path except the root.
std::vector<Noeud> copath(Noeud x, std::uint32_t feuilles);
// True when `x` lies in the subtree rooted at `ancetre`.
bool dans_sous_arbre(Noeud x, Noeud ancetre);

}  // namespace tarvenn::mls::arbre
