// The master seed carried to a joining device: a 12-byte nonce, then the AES-256-GCM encryption of the
// 32-byte seed and its tag under the linking transport key, with the joining device's id as associated
// data; sent as URL-safe Base64.
#pragma once

#include <string>
#include <string_view>

#include "chiffrement-perso/aes_gcm.h"
#include "chiffrement-perso/erreurs_chiffrement.h"

namespace tarvenn::chiffrement {

// Base64 of nonce, ciphertext and tag (60 bytes for a seed). The nonce must be fresh for every approval.
ResultatChiffrement<std::string> chiffrer_graine_maitresse(Vue cle_transport, std::string_view appareil_id,
                                                           Vue graine, Vue nonce);

// The seed back: text that is not Base64 is Format "base64"; fewer than 12 bytes, or a tag that does not
// verify (another key or device id, an altered text), PreuveAjoutInvalide.
ResultatChiffrement<Octets> dechiffrer_graine_maitresse(Vue cle_transport, std::string_view appareil_id,
                                                        std::string_view texte);

}  // namespace tarvenn::chiffrement
