// AES-256-GCM with associated data for the end-to-end core's own blobs (backup, carried master key,
// attachments): the ciphertext is followed by its 16-byte tag, the nonce is kept by the caller's format.
#pragma once

#include <cstddef>
#include <optional>

#include "chiffrement-perso/base64_e2e.h"

namespace tarvenn::chiffrement {

inline constexpr std::size_t taille_cle_aes_gcm = 32;
inline constexpr std::size_t taille_nonce_aes_gcm = 12;
inline constexpr std::size_t taille_etiquette_aes_gcm = 16;

// Ciphertext then tag; none when the key or nonce has the wrong size or the cipher fails.
std::optional<Octets> chiffrer_aes_gcm(Vue cle, Vue nonce, Vue associees, Vue clair);

// The plaintext when the tag verifies; none otherwise (wrong key, nonce, data or sizes). Never a partial
// plaintext.
std::optional<Octets> dechiffrer_aes_gcm(Vue cle, Vue nonce, Vue associees, Vue chiffre_et_etiquette);

}  // namespace tarvenn::chiffrement
