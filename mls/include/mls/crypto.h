// Symmetric primitives of cipher suite 0x0001 on OpenSSL: SHA-256, HMAC, HKDF, the MLS labelled
// derivations (RFC 9420 §5.1) and AES-128-GCM, plus the system random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mls/codec.h"

namespace tarvenn::mls {

inline constexpr std::uint16_t suite_mls = 0x0001;
inline constexpr std::size_t taille_hachage = 32;     // Nh
inline constexpr std::size_t taille_cle_aead = 16;    // Nk
inline constexpr std::size_t taille_nonce_aead = 12;  // Nn
inline constexpr std::size_t taille_tag_aead = 16;

Octets hacher(Vue donnees);
Octets hmac(Vue cle, Vue donnees);
// HKDF-Extract; an empty salt stands for Nh zero bytes (RFC 5869).
Octets extraire(Vue sel, Vue ikm);
// HKDF-Expand; fails beyond 255 * Nh bytes.
Resultat<Octets> etendre(Vue prk, Vue info, std::size_t longueur);

// ExpandWithLabel: the "MLS 1.0 " prefix is added here.
Resultat<Octets> etendre_avec_etiquette(Vue secret, std::string_view etiquette, Vue contexte,
                                        std::uint16_t longueur);
Resultat<Octets> deriver_secret(Vue secret, std::string_view etiquette);
Resultat<Octets> deriver_secret_arbre(Vue secret, std::string_view etiquette, std::uint32_t generation,
                                      std::uint16_t longueur);

// AES-128-GCM; the output is ciphertext followed by the 16-byte tag.
Resultat<Octets> aead_chiffrer(Vue cle, Vue nonce, Vue aad, Vue clair);
Resultat<Octets> aead_dechiffrer(Vue cle, Vue nonce, Vue aad, Vue chiffre);

Octets aleatoire(std::size_t n);

// Constant-time comparison of MACs and secrets.
bool egaux_temps_constant(Vue a, Vue b);

}  // namespace tarvenn::mls
