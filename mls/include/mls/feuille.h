// Nodes of the ratchet tree (RFC 9420 §7.1–7.2): leaf nodes with their to-be-signed form,
// parent nodes, and the tagged node union used by the ratchet_tree extension.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "mls/asymetrique.h"
#include "mls/elements.h"

namespace tarvenn::mls {

enum class SourceFeuille : std::uint8_t { PaquetCles = 1, MiseAJour = 2, Commit = 3 };

struct NoeudFeuille {
    Octets cle_chiffrement;
    Octets cle_signature;
    Identifiant identifiant;
    Capacites capacites;
    SourceFeuille source = SourceFeuille::PaquetCles;
    DureeVie duree_vie;     // source key_package
    Octets hachage_parent;  // source commit
    std::vector<Extension> extensions;
    Octets signature;
    bool operator==(const NoeudFeuille&) const = default;
};

struct NoeudParent {
    Octets cle_chiffrement;
    Octets hachage_parent;
    std::vector<std::uint32_t> non_fusionnees;  // unmerged leaves (leaf indices)
    bool operator==(const NoeudParent&) const = default;
};

using Noeud = std::variant<NoeudFeuille, NoeudParent>;

void lire(Lecteur& l, NoeudFeuille& v);
void ecrire(Ecrivain& e, const NoeudFeuille& v);
void lire(Lecteur& l, NoeudParent& v);
void ecrire(Ecrivain& e, const NoeudParent& v);
void lire(Lecteur& l, Noeud& v);
void ecrire(Ecrivain& e, const Noeud& v);

// LeafNodeTBS: group id and leaf index are present for the update and commit sources only.
Resultat<Octets> feuille_a_signer(const NoeudFeuille& feuille, Vue groupe, std::uint32_t index);
Statut verifier_feuille(const NoeudFeuille& feuille, Vue groupe, std::uint32_t index);
Statut signer_feuille(NoeudFeuille& feuille, CleSignature cle_privee, Vue groupe, std::uint32_t index);

}  // namespace tarvenn::mls
