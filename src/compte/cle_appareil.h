// Account module: the device key's software form: a P-256 private scalar kept in the vault, its public key
// as SubjectPublicKeyInfo DER, its identifier, deterministic ECDSA signatures (k drawn as RFC 6979 says, with
// HMAC-SHA-256) and their DER and r‖s forms.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::compte {

inline constexpr const char* texte_cle_illisible = "clé d'appareil illisible";
inline constexpr const char* texte_cle_publique_inattendue = "clé publique P-256 inattendue";
inline constexpr const char* texte_signature_illisible = "signature DER illisible";
inline constexpr const char* texte_aucune_cle = "Aucune clé d'appareil : créez-la d'abord.";

// The first bytes of every P-256 public key DER: id-ecPublicKey, prime256v1, a 66-byte bit string.
inline constexpr std::array<std::uint8_t, 26> prefixe_spki_p256 = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
    0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

using ScalaireP256 = std::array<std::uint8_t, 32>;

// A valid private scalar (0 < d < n) drawn from the system's random source.
ScalaireP256 tirer_cle_logicielle();

// The vault text: 64 lower-case hexadecimal digits.
std::string texte_cle_logicielle(const ScalaireP256& cle);

// The vault text read back: trimmed, hexadecimal in either case, 24 to 32 bytes (left-padded with zeros),
// a valid private scalar; otherwise "clé d'appareil illisible".
std::expected<ScalaireP256, std::string> lire_texte_cle_logicielle(std::string_view texte);

// The 91-byte DER from the 65 bytes 04‖X‖Y; "clé publique P-256 inattendue" for any other input.
std::expected<std::vector<std::uint8_t>, std::string> spki_p256(std::span<const std::uint8_t> point);

// The public key DER of a private scalar.
std::expected<std::vector<std::uint8_t>, std::string> cle_publique_logicielle(const ScalaireP256& cle);

// The first 16 bytes of SHA-256 of the public key DER, in lower-case hexadecimal.
std::string identifiant_cle_appareil(std::span<const std::uint8_t> cle_publique);

// r and s of the deterministic ECDSA signature of SHA-256(message), 32 bytes each, big-endian.
struct SignatureP256 {
    std::array<std::uint8_t, 32> r{};
    std::array<std::uint8_t, 32> s{};
};
std::expected<SignatureP256, std::string> signer_deterministe(const ScalaireP256& cle,
                                                              std::span<const std::uint8_t> message);

// The DER INTEGER of a 32-byte big-endian value: leading zeros dropped, a zero put back before a high bit.
std::vector<std::uint8_t> entier_der(std::span<const std::uint8_t, 32> valeur);
// SEQUENCE { INTEGER r, INTEGER s }.
std::vector<std::uint8_t> signature_der(const SignatureP256& signature);
// r‖s (64 bytes) from a DER signature; "signature DER illisible" when it is not strictly one.
std::expected<std::vector<std::uint8_t>, std::string> der_vers_p1363(std::span<const std::uint8_t> der);

}  // namespace tarvenn::compte
