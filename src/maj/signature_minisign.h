// Checking a file against its minisign signature (Ed25519, the file itself or its BLAKE2b-512 digest) with
// the trusted comment's global signature, under a public key given as Base64 of its two-line key file.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tarvenn {

enum class ErreurSignature {
    cle_illisible,        // the public key text is not a minisign public key
    signature_illisible,  // the signature text is not a minisign signature
    autre_cle,            // signed by another key (its identifier differs)
    invalide,             // the file or the trusted comment does not match the signature
};

const char* texte_erreur_signature(ErreurSignature e);

// `cle_base64`: Base64 of the public-key file. `signature`: the signature file's text, or Base64 of it.
// Success: the trusted comment.
std::expected<std::string, ErreurSignature> verifier_minisign(std::string_view cle_base64,
                                                              std::string_view signature,
                                                              std::span<const std::uint8_t> contenu);

}  // namespace tarvenn
