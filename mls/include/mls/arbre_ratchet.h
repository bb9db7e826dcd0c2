// The public ratchet tree (RFC 9420 §7): nodes in array order, resolutions, tree hashes,
// parent hashes and the validity checks a member runs on a tree it receives.
#pragma once

#include <optional>
#include <vector>

#include "mls/feuille.h"
#include "mls/math_arbre.h"

namespace tarvenn::mls {

class ArbreRatchet {
  public:
    using NoeudOptionnel = std::optional<Noeud>;
    // Largest tree accepted from outside: blank nodes cost one byte on the wire but a full node in
    // memory, so the size is bounded well above any group this system forms.
    static constexpr std::uint32_t feuilles_max = 1u << 14;

    // From nodes in array order (as in the ratchet_tree extension): extended with blanks to a full
    // tree; leaves must sit at even indices, parents at odd ones, and the last given node be non-blank.
    static Resultat<ArbreRatchet> depuis(std::vector<NoeudOptionnel> noeuds);
    static Resultat<ArbreRatchet> decoder(Vue octets);
    // The ratchet_tree extension encoding, without trailing blank nodes.
    Resultat<Octets> encoder() const;

    std::uint32_t nombre_feuilles() const { return feuilles_; }
    std::uint32_t nombre_noeuds() const { return static_cast<std::uint32_t>(noeuds_.size()); }
    const NoeudOptionnel& noeud(arbre::Noeud x) const { return noeuds_.at(x); }
    const NoeudFeuille* feuille(std::uint32_t index) const;
    const NoeudParent* parent(arbre::Noeud x) const;

    std::vector<arbre::Noeud> resolution(arbre::Noeud x) const;
    Octets hachage(arbre::Noeud x) const;
    Octets hachage_racine() const { return hachage(arbre::racine(feuilles_)); }
    // Tree hashes of every node, by node index.
    std::vector<Octets> hachages() const;
    // Parent hash of parent node `p` seen from its child on the other side of `frere` (its copath child).
    Octets hachage_parent(arbre::Noeud p, arbre::Noeud frere) const;

    // Every non-blank parent node must be parent-hash valid (§7.9.2).
    Statut verifier_hachages_parents() const;
    // Every leaf signature, with the group id for update and commit leaves.
    Statut verifier_signatures(Vue groupe) const;
    // Unmerged-leaf consistency and key uniqueness.
    Statut verifier_structure() const;
    // All of the above.
    Statut valider(Vue groupe) const;

    // Changes (RFC 9420 §7.7, §12.1): each keeps the tree full and in array order.
    // Add: the leftmost blank leaf, the tree doubling when there is none (up to feuilles_max);
    // returns the leaf index.
    Resultat<std::uint32_t> ajouter(NoeudFeuille feuille);
    // Update: the leaf is replaced and its direct path blanked.
    Statut remplacer(std::uint32_t index, NoeudFeuille feuille);
    // Remove: the leaf and its direct path blanked, then empty right halves dropped.
    Statut retirer(std::uint32_t index);
    void definir(arbre::Noeud x, NoeudOptionnel noeud) { noeuds_.at(x) = std::move(noeud); }
    void vider_chemin(std::uint32_t index);
    // Direct path of a leaf without the nodes whose copath child has an empty resolution.
    std::vector<arbre::Noeud> chemin_filtre(std::uint32_t index) const;
    // Sets the parent hashes along the filtered path of `index` (its parent nodes must be set)
    // and returns the value the leaf itself must carry.
    Octets calculer_hachages_parents(std::uint32_t index);

  private:
    Octets hachage_avec_exclusion(arbre::Noeud x, const std::vector<std::uint32_t>& exclues) const;

    std::vector<NoeudOptionnel> noeuds_;
    std::uint32_t feuilles_ = 0;
};

}  // namespace tarvenn::mls
