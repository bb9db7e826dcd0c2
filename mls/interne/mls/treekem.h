// TreeKEM (RFC 9420 §7.4–7.6, §12.4.2): creating an UpdatePath for a commit and processing a
// received one: path secrets, node key pairs, parent hashes and the commit secret.
#pragma once

#include <map>

#include "mls/arbre_ratchet.h"
#include "mls/asymetrique.h"
#include "mls/contenu.h"
#include "mls/propositions.h"

namespace tarvenn::mls {

// The HPKE private keys a member holds, by node index (its leaf and the nodes above it it knows).
using ClesPrivees = std::map<arbre::Noeud, Octets>;

// Node key pair from a path secret: DeriveKeyPair(DeriveSecret(path_secret, "node")).
Resultat<PaireCles> paire_de_noeud(Vue secret_chemin);

struct CheminCree {
    CheminMaj chemin;
    Octets secret_commit;
    ContexteGroupe contexte;                 // the provisional context the path secrets were encrypted to
    ClesPrivees cles;                        // the sender's new private keys (leaf and filtered path)
    std::map<arbre::Noeud, Octets> secrets;  // path secret of each filtered node, for Welcomes
};

// Builds a fresh UpdatePath for leaf `emetteur` and merges it into `arbre`. `feuille` is the new
// leaf content (keys and parent hash are filled here, then it is signed with `cle_signature`);
// `contexte` is the new epoch's context whose tree hash is filled here; `exclues` are the leaves
// added by the same commit, which get no path secret.
Resultat<CheminCree> creer_chemin(ArbreRatchet& arbre, std::uint32_t emetteur, NoeudFeuille feuille,
                                  CleSignature cle_signature, ContexteGroupe contexte,
                                  const std::vector<std::uint32_t>& exclues);

struct CheminApplique {
    Octets secret_commit;
    Octets secret_chemin;  // the one decrypted, at the lowest common ancestor
    ContexteGroupe contexte;
};

// Merges a received UpdatePath of leaf `emetteur` into `arbre` (checking the leaf's parent hash and
// signature), then decrypts the path secret meant for leaf `moi` with the keys in `cles`, which
// gains the private keys of the path above `moi`.
Resultat<CheminApplique> appliquer_chemin(ArbreRatchet& arbre, std::uint32_t emetteur,
                                          const CheminMaj& chemin, std::uint32_t moi, ClesPrivees& cles,
                                          ContexteGroupe contexte, const std::vector<std::uint32_t>& exclues);

}  // namespace tarvenn::mls
