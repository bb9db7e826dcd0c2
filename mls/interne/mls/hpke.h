// HPKE (RFC 9180) base mode for DHKEM(X25519, HKDF-SHA256), HKDF-SHA256 and AES-128-GCM,
// written on OpenSSL primitives: key derivation, single-shot seal/open, contexts and the exporter.
#pragma once

#include <cstdint>

#include "mls/asymetrique.h"
#include "mls/codec.h"

namespace tarvenn::mls::hpke {

// DeriveKeyPair (RFC 9180 §7.1.3).
Resultat<PaireCles> deriver_paire(Vue ikm);

struct Encapsulation {
    Octets secret_partage;
    Octets enc;
};

// Encap with a given ephemeral key pair (deterministic, for vectors) or a fresh one.
Resultat<Encapsulation> encapsuler(Vue publique_destinataire, const PaireCles& ephemere);
Resultat<Encapsulation> encapsuler(Vue publique_destinataire);
Resultat<Octets> decapsuler(Vue enc, Vue privee_destinataire);

// A base-mode context after the key schedule; the sequence counter advances with each seal or open.
class Contexte {
  public:
    static Resultat<Contexte> etablir(Vue secret_partage, Vue info);

    Resultat<Octets> sceller(Vue aad, Vue clair);
    Resultat<Octets> ouvrir(Vue aad, Vue chiffre);
    Resultat<Octets> exporter(Vue contexte, std::size_t longueur) const;

    const Octets& cle() const { return cle_; }
    const Octets& nonce_base() const { return nonce_base_; }
    const Octets& secret_exportateur() const { return secret_exportateur_; }
    const Octets& contexte_calendrier() const { return contexte_calendrier_; }
    const Octets& secret() const { return secret_; }

  private:
    Octets nonce_courant() const;

    Octets cle_;
    Octets nonce_base_;
    Octets secret_exportateur_;
    Octets contexte_calendrier_;
    Octets secret_;
    std::uint64_t sequence_ = 0;
};

struct Scelle {
    Octets enc;
    Octets chiffre;
};

// Single-shot SealBase / OpenBase.
Resultat<Scelle> sceller(Vue publique_destinataire, Vue info, Vue aad, Vue clair);
Resultat<Octets> ouvrir(Vue enc, Vue privee_destinataire, Vue info, Vue aad, Vue chiffre);

}  // namespace tarvenn::mls::hpke
