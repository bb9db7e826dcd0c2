// Proposals and commits (RFC 9420 §12): every proposal kind decodes (even those this system never
// sends), references, UpdatePath, and the Commit that carries them.
#pragma once

#include <variant>

#include "mls/paquet_cles.h"

namespace tarvenn::mls {

// Models proposals and commits as plain data. Each proposal kind is its own struct, a variant in
// Proposition holds one of them, and a Commit lists proposals in order, by value or by reference,
// beside an optional path. The kind is not stored: it comes from the variant position, so
// enumerators and alternatives must stay in the same order, without gaps. The lire and ecrire
// overloads return nothing, so a failure shows only in the Lecteur or Ecrivain, whose ok() the
// caller has to consult before relying on the result.
enum class TypeProposition : std::uint16_t {
    Ajout = 1,
    MiseAJour = 2,
    Retrait = 3,
    Psk = 4,
    Reinit = 5,
    InitExterne = 6,
    ExtensionsContexte = 7,
};

struct Ajout {
    PaquetCles paquet;
    bool operator==(const Ajout&) const = default;
};
struct MiseAJour {
    NoeudFeuille feuille;
    bool operator==(const MiseAJour&) const = default;
};
struct Retrait {
    // A leaf index, not a node index of the array tree: leaf 3 sits at node 6.
    std::uint32_t feuille = 0;
    bool operator==(const Retrait&) const = default;
};

// PreSharedKeyID: external (psk_id) or resumption (usage, group, epoch), then the nonce.
struct IdPsk {
    std::uint8_t type = 1;
    Octets id;               // external
    std::uint8_t usage = 1;  // resumption
    Octets groupe;
    std::uint64_t epoque = 0;
    Octets nonce;
    // Compares every field, including those the current `type` does not use, so a leftover
    // `groupe` or `epoque` makes two external ids differ.
    bool operator==(const IdPsk&) const = default;
};
struct PropositionPsk {
    IdPsk psk;
    bool operator==(const PropositionPsk&) const = default;
};
struct Reinit {
    Octets groupe;
    std::uint16_t version = version_mls10;
    std::uint16_t suite = 0;
    std::vector<Extension> extensions;
    bool operator==(const Reinit&) const = default;
};
struct InitExterne {
    Octets kem;
    bool operator==(const InitExterne&) const = default;
};
struct ExtensionsContexte {
    std::vector<Extension> extensions;
    bool operator==(const ExtensionsContexte&) const = default;
};

struct Proposition {
    std::variant<Ajout, MiseAJour, Retrait, PropositionPsk, Reinit, InitExterne, ExtensionsContexte> corps;
    // Index 2 holds Retrait and gives 2 + 1 = 3. A default-constructed Proposition holds the first
    // alternative and so reports Ajout.
    TypeProposition type() const { return static_cast<TypeProposition>(corps.index() + 1); }
    bool operator==(const Proposition&) const = default;
};

struct PropositionOuRef {
    std::variant<Proposition, Octets> valeur;  // by value or ProposalRef
    bool operator==(const PropositionOuRef&) const = default;
};

struct NoeudChemin {
    Octets cle_chiffrement;
    // One ciphertext for each node in the resolution of the copath child, in resolution order,
    // leaving out leaves added by the same commit; the position tells a receiver which one to
    // decrypt.
    std::vector<ChiffreHpke> secrets_chiffres;
    bool operator==(const NoeudChemin&) const = default;
};

struct CheminMaj {  // UpdatePath
    NoeudFeuille feuille;
    // Ordered from the leaf's side up to the root along the filtered direct path.
    std::vector<NoeudChemin> noeuds;
    bool operator==(const CheminMaj&) const = default;
};

struct Commit {
    std::vector<PropositionOuRef> propositions;
    // An absent path differs from a present one with no nodes, which still carries a new leaf.
    std::optional<CheminMaj> chemin;
    bool operator==(const Commit&) const = default;
};

void lire(Lecteur& l, IdPsk& v);
void ecrire(Ecrivain& e, const IdPsk& v);
// The bare bodies of each kind, without the type prefix.
void lire(Lecteur& l, Ajout& v);
void ecrire(Ecrivain& e, const Ajout& v);
void lire(Lecteur& l, MiseAJour& v);
void ecrire(Ecrivain& e, const MiseAJour& v);
void lire(Lecteur& l, Retrait& v);
void ecrire(Ecrivain& e, const Retrait& v);
void lire(Lecteur& l, PropositionPsk& v);
void ecrire(Ecrivain& e, const PropositionPsk& v);
void lire(Lecteur& l, Reinit& v);
void ecrire(Ecrivain& e, const Reinit& v);
void lire(Lecteur& l, InitExterne& v);
void ecrire(Ecrivain& e, const InitExterne& v);
void lire(Lecteur& l, ExtensionsContexte& v);
void ecrire(Ecrivain& e, const ExtensionsContexte& v);
// Proposal: type prefix then body.
void lire(Lecteur& l, Proposition& v);
void ecrire(Ecrivain& e, const Proposition& v);
void lire(Lecteur& l, PropositionOuRef& v);
void ecrire(Ecrivain& e, const PropositionOuRef& v);
void lire(Lecteur& l, NoeudChemin& v);
void ecrire(Ecrivain& e, const NoeudChemin& v);
void lire(Lecteur& l, CheminMaj& v);
void ecrire(Ecrivain& e, const CheminMaj& v);
void lire(Lecteur& l, Commit& v);
void ecrire(Ecrivain& e, const Commit& v);

}  // namespace tarvenn::mls
