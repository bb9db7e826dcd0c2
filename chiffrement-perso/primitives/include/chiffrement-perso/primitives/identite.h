// Safety numbers and the QR payload by which two users check each other's account keys: the iterated
// SHA-512 fingerprint of an account, its digits, the shared number and the payload shown and scanned.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvenn::chiffrement {

inline constexpr std::size_t taille_empreinte_numerique = 30;
inline constexpr std::size_t iterations_empreinte = 5200;
inline constexpr std::size_t longueur_numero_securite = 71;  // 12 groups of 5 digits, one space between
inline constexpr std::size_t taille_charge_qr = 61;          // version, then two fingerprints
inline constexpr std::uint8_t version_charge_qr = 0x01;

// One account as the fingerprint sees it: the identifier's UTF-8 bytes and the raw master public key
// (neither checked nor parsed here). Both are borrowed from the caller.
struct IdentiteCompte {
    std::string_view compte_id;
    std::span<const std::uint8_t> cle_maitre;
};

using EmpreinteNumerique = std::array<std::uint8_t, taille_empreinte_numerique>;

// 5,200 chained SHA-512 digests; the identifier enters the first one only. Costly: run off the UI thread.
EmpreinteNumerique empreinte_numerique(const IdentiteCompte& identite);

// 30 decimal digits: each 5-byte big-endian chunk modulo 100000, written on 5 digits.
std::string chiffres_empreinte(const EmpreinteNumerique& empreinte);

// The same 71-character text whichever side is `propre`.
std::string numero_securite(const IdentiteCompte& propre, const IdentiteCompte& contact);

// What the device of `propre` shows: URL-safe Base64 without padding of 0x01, fp(propre), fp(contact).
std::string charge_qr_securite(const IdentiteCompte& propre, const IdentiteCompte& contact);

// True when `texte` is the payload that `contact`'s device shows for `propre`. Never fails: anything that
// does not decode or has the wrong shape is simply not a match, and costs no fingerprint.
bool verifier_qr_securite(std::string_view texte, const IdentiteCompte& propre,
                          const IdentiteCompte& contact);

}  // namespace tarvenn::chiffrement
