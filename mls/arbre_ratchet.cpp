/*
 * Holds a ratchet tree as an array with leaves in even slots and parents in odd ones, reads and
 * writes it, and computes its resolutions and hashes. Decoding passes through depuis, which checks
 * shape alone; valider must then accept the tree's keys, parent hashes and signatures. Tree hashes
 * and parent hashes share hachage_avec_exclusion, and hachages must produce the same bytes in its
 * single pass.
 */
#include "mls/arbre_ratchet.h"

#include <algorithm>
#include <set>

#include "mls/crypto.h"

namespace tarvenn::mls {

namespace {

bool contient(const std::vector<std::uint32_t>& v, std::uint32_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

// The last node must be filled and the count odd, since encoder cuts trailing blanks and a tree
// ends on a leaf.
Resultat<ArbreRatchet> ArbreRatchet::depuis(std::vector<NoeudOptionnel> noeuds) {
    if (noeuds.empty() || noeuds.size() % 2 == 0 || !noeuds.back()) return std::unexpected(Erreur::Arbre);
    if (noeuds.size() > arbre::largeur(feuilles_max)) return std::unexpected(Erreur::Arbre);
    for (std::size_t i = 0; i < noeuds.size(); ++i) {
        if (!noeuds[i]) continue;
        // The kind of node must agree with its slot; later code relies on this when it calls
        // std::get without a test.
        const bool est_feuille = std::holds_alternative<NoeudFeuille>(*noeuds[i]);
        if (est_feuille != arbre::est_feuille(static_cast<arbre::Noeud>(i)))
            return std::unexpected(Erreur::Arbre);
    }
    // Nine nodes cover five leaves; the count is rounded up to eight, and the array is padded with
    // blanks to 15 slots.
    const std::uint32_t donnees = static_cast<std::uint32_t>((noeuds.size() + 1) / 2);
    std::uint32_t feuilles = 1;
    while (feuilles < donnees)
        feuilles *= 2;
    ArbreRatchet a;
    a.feuilles_ = feuilles;
    a.noeuds_ = std::move(noeuds);
    a.noeuds_.resize(arbre::largeur(feuilles));
    return a;
}

Resultat<ArbreRatchet> ArbreRatchet::decoder(Vue octets) {
    // Read node by node so that a long run of blanks is refused before it is stored.
    Lecteur l(octets);
    Lecteur sous = l.ouvrir();
    std::vector<NoeudOptionnel> noeuds;
    while (sous.ok() && sous.reste() > 0) {
        // Tested before each read, so the list never grows past the widest tree allowed.
        if (noeuds.size() == arbre::largeur(feuilles_max)) return std::unexpected(Erreur::Arbre);
        NoeudOptionnel noeud;
        lire(sous, noeud);
        noeuds.push_back(std::move(noeud));
    }
    l.fermer(sous);
    if (!l.ok()) return std::unexpected(*l.erreur());
    if (l.reste() != 0) return std::unexpected(Erreur::OctetsEnTrop);
    return depuis(std::move(noeuds));
}

Resultat<Octets> ArbreRatchet::encoder() const {
    std::size_t fin = noeuds_.size();
    // Trailing blanks are not sent; depuis restores them from the rounded leaf count.
    while (fin > 0 && !noeuds_[fin - 1])
        --fin;
    std::vector<NoeudOptionnel> utiles(noeuds_.begin(), noeuds_.begin() + static_cast<std::ptrdiff_t>(fin));
    // Qualified, because the member of the same name hides the free function.
    return mls::encoder(utiles);
}

const NoeudFeuille* ArbreRatchet::feuille(std::uint32_t index) const {
    if (index >= feuilles_) return nullptr;  // also keeps 2 * index from wrapping
    const arbre::Noeud x = arbre::noeud_de_feuille(index);
    if (x >= noeuds_.size() || !noeuds_[x]) return nullptr;
    return std::get_if<NoeudFeuille>(&*noeuds_[x]);
}

// Gives null for a blank slot and also for a leaf, so callers can use it to tell the two kinds
// apart.
const NoeudParent* ArbreRatchet::parent(arbre::Noeud x) const {
    if (x >= noeuds_.size() || !noeuds_[x]) return nullptr;
    return std::get_if<NoeudParent>(&*noeuds_[x]);
}

// The nodes that together cover every filled leaf under x, from left to right. With four leaves, a
// blank root 3, a blank node 1 over leaves 0 and 1, and a filled node 5 listing leaf 3 as
// unmerged, the result is 0, 2, 5, 6. The index x is not checked and must be within the array.
std::vector<arbre::Noeud> ArbreRatchet::resolution(arbre::Noeud x) const {
    if (noeuds_[x]) {
        std::vector<arbre::Noeud> r{x};
        if (const auto* p = parent(x)) {
            for (std::uint32_t f : p->non_fusionnees)
                r.push_back(arbre::noeud_de_feuille(f));
        }
        return r;
    }
    if (arbre::est_feuille(x)) return {};
    auto r = resolution(*arbre::gauche(x));
    auto d = resolution(*arbre::droite(x));
    r.insert(r.end(), d.begin(), d.end());
    return r;
}

// Hashes the subtree as if the excluded leaves were blank, which gives back the value it had
// before they were added.
Octets ArbreRatchet::hachage_avec_exclusion(arbre::Noeud x, const std::vector<std::uint32_t>& exclues) const {
    Ecrivain e;
    if (arbre::est_feuille(x)) {
        const std::uint32_t index = arbre::feuille_de_noeud(x);
        // The first byte separates the two kinds of input, 1 for a leaf and 2 for a parent; a
        // second kind of byte then tells whether the node is present.
        e.u8(1);
        e.u32(index);
        const NoeudFeuille* f = contient(exclues, index) ? nullptr : feuille(index);
        e.u8(f ? 1 : 0);
        if (f) ecrire(e, *f);
    } else {
        e.u8(2);
        if (const NoeudParent* p = parent(x)) {
            e.u8(1);
            if (exclues.empty()) {
                ecrire(e, *p);
            } else {
                // Filtered on a copy, so that computing a hash leaves the tree unchanged.
                NoeudParent filtre = *p;
                std::erase_if(filtre.non_fusionnees, [&](std::uint32_t f) { return contient(exclues, f); });
                ecrire(e, filtre);
            }
        } else {
            e.u8(0);
        }
        e.opaque(hachage_avec_exclusion(*arbre::gauche(x), exclues));
        e.opaque(hachage_avec_exclusion(*arbre::droite(x), exclues));
    }
    return hacher(e.octets());
}

Octets ArbreRatchet::hachage(arbre::Noeud x) const {
    return hachage_avec_exclusion(x, {});
}

// Gives the hash of each node in one pass, instead of walking a subtree again for each call to
// hachage.
std::vector<Octets> ArbreRatchet::hachages() const {
    std::vector<Octets> h(noeuds_.size());
    const std::uint32_t hauteur = arbre::niveau(arbre::racine(feuilles_));
    // Levels go upwards, because a parent's hash reads those of its two children.
    for (std::uint32_t niveau = 0; niveau <= hauteur; ++niveau) {
        // Level k starts at 2^k - 1 and advances by 2^(k+1): level 1 visits 1, 5, 9, 13.
        for (arbre::Noeud x = (1u << niveau) - 1; x < noeuds_.size(); x += (2u << niveau)) {
            Ecrivain e;
            if (niveau == 0) {
                e.u8(1);
                e.u32(arbre::feuille_de_noeud(x));
                // The optional must be written as a presence byte and then the node, as in
                // hachage_avec_exclusion, or the two hashes would differ.
                ecrire(e, noeuds_[x] ? std::optional<NoeudFeuille>(std::get<NoeudFeuille>(*noeuds_[x]))
                                     : std::optional<NoeudFeuille>());
            } else {
                e.u8(2);
                ecrire(e, noeuds_[x] ? std::optional<NoeudParent>(std::get<NoeudParent>(*noeuds_[x]))
                                     : std::optional<NoeudParent>());
                e.opaque(h[*arbre::gauche(x)]);
                e.opaque(h[*arbre::droite(x)]);
            }
            h[x] = hacher(e.octets());
        }
    }
    return h;
}

// The node's own unmerged leaves are left out of the sibling's hash, so adding a leaf later does
// not break a link already made. A blank node gives an empty result.
Octets ArbreRatchet::hachage_parent(arbre::Noeud p, arbre::Noeud frere) const {
    const NoeudParent* noeud = parent(p);
    if (!noeud) return {};
    Ecrivain e;
    e.opaque(noeud->cle_chiffrement);
    e.opaque(noeud->hachage_parent);
    e.opaque(hachage_avec_exclusion(frere, noeud->non_fusionnees));
    return hacher(e.octets());
}

// Each filled parent must be vouched for by a node below it that stores its parent hash. Without
// that link, a parent key could have been put in the tree by someone other than a member under it.
Statut ArbreRatchet::verifier_hachages_parents() const {
    for (arbre::Noeud p = 1; p < noeuds_.size(); p += 2) {
        const NoeudParent* noeud = parent(p);
        if (!noeud) continue;
        bool valide = false;
        // The link may come from either side, as the last commit through this node may have come
        // from a leaf under either child.
        for (const auto& [enfant, frere] : {std::pair{*arbre::gauche(p), *arbre::droite(p)},
                                            std::pair{*arbre::droite(p), *arbre::gauche(p)}}) {
            const Octets attendu = hachage_parent(p, frere);
            const auto res = resolution(enfant);
            // Leaves of P's unmerged set that sit under this child, as node indices.
            std::set<arbre::Noeud> non_fusionnees;
            for (std::uint32_t f : noeud->non_fusionnees) {
                const arbre::Noeud x = arbre::noeud_de_feuille(f);
                if (arbre::dans_sous_arbre(x, enfant)) non_fusionnees.insert(x);
            }
            for (arbre::Noeud d : res) {
                const Octets* hachage_d = nullptr;
                if (const NoeudParent* pd = parent(d)) {
                    hachage_d = &pd->hachage_parent;
                } else if (const NoeudFeuille* fd = feuille(arbre::feuille_de_noeud(d))) {
                    // Only a leaf that comes from a commit carries a parent hash.
                    if (arbre::est_feuille(d) && fd->source == SourceFeuille::Commit)
                        hachage_d = &fd->hachage_parent;
                }
                if (!hachage_d || *hachage_d != attendu) continue;
                std::set<arbre::Noeud> autres(res.begin(), res.end());
                autres.erase(d);
                // Besides the linking node, the child may resolve only to leaves that P lists as
                // unmerged. If it resolves to 5 and 6 and leaf 3, slot 6, is unmerged, then 5 can
                // link; with an empty list it cannot.
                if (autres == non_fusionnees) {
                    valide = true;
                    break;
                }
            }
            if (valide) break;
        }
        if (!valide) return std::unexpected(Erreur::Arbre);
    }
    return {};
}

Statut ArbreRatchet::verifier_signatures(Vue groupe) const {
    for (std::uint32_t i = 0; i < feuilles_; ++i) {
        const NoeudFeuille* f = feuille(i);
        // Blank leaves have nothing to verify; the first failing leaf ends the walk with its own
        // error.
        if (!f) continue;
        if (auto ok = verifier_feuille(*f, groupe, i); !ok) return ok;
    }
    return {};
}

Statut ArbreRatchet::verifier_structure() const {
    // Encryption keys must differ across leaves and parents together, signature keys among leaves.
    std::set<Octets> cles_chiffrement;
    std::set<Octets> cles_signature;
    for (arbre::Noeud x = 0; x < noeuds_.size(); ++x) {
        if (!noeuds_[x]) continue;
        if (const NoeudFeuille* f = std::get_if<NoeudFeuille>(&*noeuds_[x])) {
            if (!cles_chiffrement.insert(f->cle_chiffrement).second) return std::unexpected(Erreur::Arbre);
            if (!cles_signature.insert(f->cle_signature).second) return std::unexpected(Erreur::Arbre);
            continue;
        }
        const NoeudParent& p = std::get<NoeudParent>(*noeuds_[x]);
        if (!cles_chiffrement.insert(p.cle_chiffrement).second) return std::unexpected(Erreur::Arbre);
        for (std::uint32_t f : p.non_fusionnees) {
            // An unmerged leaf is a non-blank descendant, unmerged at every non-blank node below P too.
            if (f >= feuilles_ || !feuille(f)) return std::unexpected(Erreur::Arbre);
            const arbre::Noeud nf = arbre::noeud_de_feuille(f);
            // Tested before the walk below, which can then count on meeting x on its way up.
            if (!arbre::dans_sous_arbre(nf, x)) return std::unexpected(Erreur::Arbre);
            // Goes from the leaf's parent up to just below x. For leaf 0 unmerged at node 7 in a
            // tree of eight, nodes 1 and 3 are looked at, and each one that is filled must list
            // the leaf too.
            for (auto y = arbre::parent(nf, feuilles_); y && *y != x; y = arbre::parent(*y, feuilles_)) {
                const NoeudParent* intermediaire = parent(*y);
                if (intermediaire && !contient(intermediaire->non_fusionnees, f))
                    return std::unexpected(Erreur::Arbre);
            }
        }
    }
    return {};
}

Statut ArbreRatchet::valider(Vue groupe) const {
    // Structure goes first, so that the parent-hash check works on unmerged lists already known to
    // name filled leaves under their node.
    if (auto ok = verifier_structure(); !ok) return ok;
    if (auto ok = verifier_hachages_parents(); !ok) return ok;
    return verifier_signatures(groupe);
}

}  // namespace tarvenn::mls
