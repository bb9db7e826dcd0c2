// Asymmetric primitives of cipher suite 0x0001: X25519 key agreement and Ed25519 signatures.
// Public keys are checked before use; Ed25519 points are decoded by hand as OpenSSL 3.0 accepts non-points.
#pragma once

#include <memory>

#include "mls/codec.h"

struct evp_pkey_st;

namespace tarvenn::mls {

// An OpenSSL key parsed once from its raw bytes. Copies share it (reference counted, freed with the
// last one, which wipes the private part); OpenSSL lets several threads sign or agree with one key.
using CleEvp = std::shared_ptr<evp_pkey_st>;

inline constexpr std::size_t taille_cle_x25519 = 32;
inline constexpr std::size_t taille_cle_ed25519 = 32;
inline constexpr std::size_t taille_signature_ed25519 = 64;

struct PaireCles {
    Octets privee;
    Octets publique;
    // The private key parsed when the pair was made; used only while it still matches `privee`.
    CleEvp evp = {};
};

PaireCles x25519_generer();
Resultat<Octets> x25519_publique(Vue privee);
// The pair of a private key, parsed once for the agreements that follow.
Resultat<PaireCles> x25519_paire(Octets privee);
// Shared secret; an all-zero result (small-order peer key) is refused.
Resultat<Octets> x25519_accord(Vue privee, Vue publique);
Resultat<Octets> x25519_accord(const PaireCles& moi, Vue publique);

// What signs: the 32-byte seed, with its parsed form when the caller keeps one (a pair from
// ed25519_paire), which spares deriving the public point again at each signature.
struct CleSignature {
    CleSignature(Vue graine) : graine(graine) {}
    CleSignature(const Octets& graine) : graine(graine) {}
    CleSignature(const PaireCles& paire) : graine(paire.privee), evp(paire.evp.get()) {}

    Vue graine;
    evp_pkey_st* evp = nullptr;
};

PaireCles ed25519_generer();
// `privee` is the 32-byte seed.
Resultat<Octets> ed25519_publique(Vue privee);
Resultat<PaireCles> ed25519_paire(Octets graine);
Resultat<Octets> ed25519_signer(CleSignature cle, Vue message);
// Checks the public key encoding (RFC 8032 §5.1.3) and the signature.
Statut ed25519_verifier(Vue publique, Vue message, Vue signature);
// True when `publique` encodes a point of the curve.
bool ed25519_point_valide(Vue publique);

}  // namespace tarvenn::mls
