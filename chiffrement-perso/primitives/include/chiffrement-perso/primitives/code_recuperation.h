// The 24-character codes people read and type (linking code, recovery code): their alphabet, the
// normalisation of a typed code, encoding, decoding and grouping, and the backup key derived by Argon2id.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chiffrement-perso/erreurs_chiffrement.h"

namespace tarvenn::chiffrement {

// Ten digits, then the capital letters without I, L, O and U; a character's value is its position.
inline constexpr std::string_view ALPHABET_CODE = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t longueur_code = 24;         // 120 bits, 5 per character
inline constexpr std::size_t longueur_code_groupe = 29;  // six groups of four joined by "-"
inline constexpr std::size_t octets_code = 15;
inline constexpr std::size_t taille_sel_sauvegarde = 16;
inline constexpr std::size_t taille_cle_sauvegarde = 32;

using OctetsCode = std::array<std::uint8_t, octets_code>;
using CleSauvegarde = std::array<std::uint8_t, taille_cle_sauvegarde>;

// Costs of one derivation; one lane and 32 output bytes always.
struct ParametresSauvegarde {
    std::uint32_t memoire_kio = 65536;
    std::uint32_t iterations = 3;
};

// The canonical form of a typed code: white space and "-" skipped, a–z upper-cased, I and L read as 1,
// O as 0, U as V. None when what remains is not exactly 24 characters of the alphabet.
std::optional<std::string> normaliser_code(std::string_view texte);

std::string encoder_code(std::span<const std::uint8_t, octets_code> octets);

// None when a character is outside the alphabet or the length is not 24.
std::optional<OctetsCode> decoder_code(std::string_view code);

// "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX" from 24 characters (any other text is grouped the same way by fours).
std::string grouper_code(std::string_view code);

// Argon2id (version 0x13, 1 lane) over the 24 ASCII bytes of the normalised code. A malformed code, or
// costs that Argon2 refuses, give CodeRecuperationIncorrect; a malformed code never reaches Argon2.
ResultatChiffrement<CleSauvegarde> cle_sauvegarde(std::string_view code,
                                                  std::span<const std::uint8_t, taille_sel_sauvegarde> sel,
                                                  const ParametresSauvegarde& couts);

}  // namespace tarvenn::chiffrement
