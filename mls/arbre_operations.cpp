/*
 * Changes the ratchet tree when a leaf is added, replaced or removed, and refreshes the parent
 * hashes above one leaf. The leaf count is doubled or halved, and the node array is resized with
 * it in the same step. An addition keeps the filled ancestors and lists the leaf as unmerged
 * there, while a replacement or removal blanks them.
 */
#include <algorithm>

#include "mls/arbre_ratchet.h"

namespace tarvenn::mls {

Resultat<std::uint32_t> ArbreRatchet::ajouter(NoeudFeuille feuille) {
    std::uint32_t index = 0;
    // The leftmost blank leaf is reused before the tree grows.
    while (index < feuilles_ && noeuds_[arbre::noeud_de_feuille(index)])
        ++index;
    if (index == feuilles_) {
        if (feuilles_ >= feuilles_max) return std::unexpected(Erreur::Arbre);
        // With four leaves all taken, the new index is 4 and the array goes from 7 to 15 slots.
        feuilles_ *= 2;
        noeuds_.resize(arbre::largeur(feuilles_));
    }
    const arbre::Noeud x = arbre::noeud_de_feuille(index);
    noeuds_[x] = std::move(feuille);
    // The newcomer does not know the private keys of the filled ancestors, so each must list it as
    // unmerged.
    for (arbre::Noeud p : arbre::chemin_direct(x, feuilles_)) {
        if (!noeuds_[p]) continue;
        auto& non_fusionnees = std::get<NoeudParent>(*noeuds_[p]).non_fusionnees;
        // Keeps the list sorted: 3 put into {1, 5} gives {1, 3, 5}.
        non_fusionnees.insert(std::upper_bound(non_fusionnees.begin(), non_fusionnees.end(), index), index);
    }
    return index;
}

void ArbreRatchet::vider_chemin(std::uint32_t index) {
    for (arbre::Noeud p : arbre::chemin_direct(arbre::noeud_de_feuille(index), feuilles_))
        noeuds_[p].reset();
}

Statut ArbreRatchet::remplacer(std::uint32_t index, NoeudFeuille feuille) {
    if (!this->feuille(index)) return std::unexpected(Erreur::Arbre);
    noeuds_[arbre::noeud_de_feuille(index)] = std::move(feuille);
    // The former leaf's holder may know the keys above it, so they are dropped.
    vider_chemin(index);
    return {};
}

Statut ArbreRatchet::retirer(std::uint32_t index) {
    if (!feuille(index)) return std::unexpected(Erreur::Arbre);
    noeuds_[arbre::noeud_de_feuille(index)].reset();
    vider_chemin(index);
    // Drop the right half while it holds nothing.
    while (feuilles_ > 1) {
        // The middle slot is the root, which must be blank as well. With 7 slots, if slots 3 to 6
        // are blank the tree shrinks to two leaves and 3 slots.
        const std::size_t milieu = noeuds_.size() / 2;
        if (std::any_of(noeuds_.begin() + static_cast<std::ptrdiff_t>(milieu), noeuds_.end(),
                        [](const NoeudOptionnel& n) { return n.has_value(); })) {
            break;
        }
        feuilles_ /= 2;
        noeuds_.resize(arbre::largeur(feuilles_));
    }
    return {};
}

// Leaves out an ancestor whose child away from the path resolves to nothing, as nobody there would
// need its secret.
std::vector<arbre::Noeud> ArbreRatchet::chemin_filtre(std::uint32_t index) const {
    std::vector<arbre::Noeud> chemin;
    const arbre::Noeud x = arbre::noeud_de_feuille(index);
    const auto direct = arbre::chemin_direct(x, feuilles_);
    const auto copath = arbre::copath(x, feuilles_);
    for (std::size_t i = 0; i < direct.size(); ++i)
        if (!resolution(copath[i]).empty()) chemin.push_back(direct[i]);
    return chemin;
}

// Each node of the filtered path must already be filled, since it is dereferenced without a test.
// The result is the hash meant for the leaf, empty when the path is empty.
Octets ArbreRatchet::calculer_hachages_parents(std::uint32_t index) {
    const arbre::Noeud x = arbre::noeud_de_feuille(index);
    const auto chemin = chemin_filtre(index);
    // From the top: each node carries the hash of the next filtered node above it, computed with
    // that node's child away from the path as the sibling.
    Octets courant;
    for (std::size_t i = chemin.size(); i-- > 0;) {
        const arbre::Noeud p = chemin[i];
        // Written before hachage_parent is called, because that hash covers this field. The
        // topmost node gets an empty value.
        std::get<NoeudParent>(*noeuds_[p]).hachage_parent = courant;
        const arbre::Noeud enfant = i == 0 ? x : chemin[i - 1];
        const arbre::Noeud cote =
            arbre::dans_sous_arbre(enfant, *arbre::gauche(p)) ? *arbre::droite(p) : *arbre::gauche(p);
        courant = hachage_parent(p, cote);
    }
    return courant;
}

}  // namespace tarvenn::mls
