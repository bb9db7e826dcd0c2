// Error values of the MLS engine: every failure is returned, never thrown.
// The texts are French and never carry key material.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

namespace tarvenn::mls {

using Octets = std::vector<std::uint8_t>;

enum class Erreur {
    Tronque,           // the encoding ends early
    Encodage,          // a field holds a value the format forbids
    OctetsEnTrop,      // bytes left after a complete structure
    TropLong,          // a length beyond what the format can carry
    Crypto,            // a primitive failed (library error, bad key length)
    ClePublique,       // an invalid public key
    Signature,         // a signature does not verify
    Dechiffrement,     // authenticated decryption failed
    Authentification,  // a MAC (membership tag, confirmation tag) does not match
    Arbre,             // an inconsistent ratchet tree
    Generation,        // a ratchet generation out of reach or already used
    NonPrisEnCharge,   // a suite, version or kind this engine does not handle
};

// French text for the user interface.
const char* texte(Erreur e);

template <class T>
using Resultat = std::expected<T, Erreur>;

using Statut = std::expected<void, Erreur>;

}  // namespace tarvenn::mls
