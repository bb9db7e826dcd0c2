// Ed25519 key pairs held by the end-to-end client (the device key and the account's master key): the 32-byte
// seed, wiped whenever a copy is released, and its public key.
#pragma once

#include <string_view>

#include "chiffrement-perso/base64_e2e.h"

namespace tarvenn::chiffrement {

inline constexpr std::size_t taille_graine = 32;
inline constexpr std::size_t taille_cle_publique = 32;
inline constexpr std::size_t taille_signature = 64;

class PaireEd25519 {
  public:
    PaireEd25519(const PaireEd25519& autre) = default;
    PaireEd25519(PaireEd25519&& autre) noexcept;
    PaireEd25519& operator=(const PaireEd25519& autre);
    PaireEd25519& operator=(PaireEd25519&& autre) noexcept;
    ~PaireEd25519();

    // A fresh pair from 32 bytes of the system's random source.
    static PaireEd25519 generer();
    // Exactly 32 bytes are the seed (RFC 8032); any other length is Format carrying `detail`.
    static ResultatChiffrement<PaireEd25519> depuis_graine(Vue graine, std::string_view detail);

    const Octets& graine() const { return graine_; }
    const Octets& publique() const { return publique_; }
    // Pure Ed25519 signature (64 bytes).
    Octets signer(Vue message) const;

    bool operator==(const PaireEd25519& autre) const = default;

  private:
    PaireEd25519() = default;  // only the two factories make pairs, so a pair always holds a valid seed

    Octets graine_;
    Octets publique_;
};

}  // namespace tarvenn::chiffrement
