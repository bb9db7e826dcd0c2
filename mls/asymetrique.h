// Asymmetric primitives of cipher suite 0x0001: X25519 key agreement and Ed25519 signatures.
// Public keys are checked before use; Ed25519 points are decoded by hand as OpenSSL 3.0 accepts non-points.
#pragma once

#include "mls/codec.h"

namespace tarvenn::mls {

inline constexpr std::size_t taille_cle_x25519 = 32;
inline constexpr std::size_t taille_cle_ed25519 = 32;
inline constexpr std::size_t taille_signature_ed25519 = 64;

struct PaireCles {
    Octets privee;
    Octets publique;
};

PaireCles x25519_generer();
Resultat<Octets> x25519_publique(Vue privee);
// Shared secret; an all-zero result (small-order peer key) is refused.
Resultat<Octets> x25519_accord(Vue privee, Vue publique);

PaireCles ed25519_generer();
// `privee` is the 32-byte seed.
Resultat<Octets> ed25519_publique(Vue privee);
Resultat<Octets> ed25519_signer(Vue privee, Vue message);
// Checks the public key encoding (RFC 8032 §5.1.3) and the signature.
Statut ed25519_verifier(Vue publique, Vue message, Vue signature);
// True when `publique` encodes a point of the curve.
bool ed25519_point_valide(Vue publique);

}  // namespace tarvenn::mls
