// Key packages of this system: creation with fresh init and leaf keys and the fixed capabilities,
// and the checks a received key package must pass before it is added to a group.
#pragma once

#include "mls/paquet_cles.h"

namespace tarvenn::mls {

// The capabilities every leaf of ours announces: mls10, suite 1, last_resort, basic credentials.
Capacites capacites_produit();

struct PaquetPrive {
    PaquetCles paquet;
    Octets cle_init_privee;
    Octets cle_chiffrement_privee;
    Octets reference;
};

// A fresh leaf node (source key_package) signed with `cle_signature`.
Resultat<NoeudFeuille> creer_feuille(const Identifiant& identifiant, Vue cle_signature,
                                     Vue cle_signature_publique, const DureeVie& duree,
                                     Octets& cle_chiffrement_privee);
Resultat<PaquetPrive> creer_paquet(const Identifiant& identifiant, Vue cle_signature,
                                   Vue cle_signature_publique, const DureeVie& duree, bool dernier_recours);

// Version, suite, signatures, lifetime at `maintenant` (seconds), distinct init and leaf keys,
// and capabilities covering what the group uses.
Statut valider_paquet(const PaquetCles& paquet, std::uint64_t maintenant);

}  // namespace tarvenn::mls
