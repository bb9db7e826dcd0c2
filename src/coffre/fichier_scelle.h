// Sealed local files: "KZVv1\0", a 12-byte nonce, then the AES-256-GCM ciphertext and its 16-byte tag, under
// a 32-byte key. Sealing, opening, and the path-and-key pair that names one such file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn {

using CleScellement = std::array<std::uint8_t, 32>;
using NonceScellement = std::array<std::uint8_t, 12>;

inline constexpr std::array<std::uint8_t, 6> magie_scellement{'K', 'Z', 'V', 'v', '1', 0};
inline constexpr std::size_t taille_etiquette_scellement = 16;
// Magic, nonce and tag: the size of a sealed empty plaintext.
inline constexpr std::size_t surcout_scellement = 6 + 12 + taille_etiquette_scellement;

inline constexpr std::string_view texte_fichier_illisible = "fichier chiffré illisible";
inline constexpr std::string_view texte_fichier_altere = "fichier chiffré altéré ou clé différente";

// Seals `clair` under a fresh nonce from the system's random source.
std::vector<std::uint8_t> sceller_fichier(const CleScellement& cle, std::span<const std::uint8_t> clair);
// Seals under the given nonce (fixed vectors only: a nonce must never serve twice under one key).
std::vector<std::uint8_t> sceller_fichier_avec_nonce(const CleScellement& cle, const NonceScellement& nonce,
                                                     std::span<const std::uint8_t> clair);

// The verified plaintext, or texte_fichier_illisible (too short, wrong magic) or texte_fichier_altere (the
// tag does not verify). No partial plaintext is ever returned.
std::expected<std::vector<std::uint8_t>, std::string> ouvrir_fichier_scelle(
    const CleScellement& cle, std::span<const std::uint8_t> contenu);

// One sealed file: where it lies and the key that seals it.
struct FichierScelle {
    std::filesystem::path chemin;
    CleScellement cle{};

    // Seals `clair` and replaces the file atomically; the error is the write's system text.
    std::expected<void, std::string> ecrire(std::span<const std::uint8_t> clair) const;
    std::expected<void, std::string> ecrire(std::string_view clair) const;
};

}  // namespace tarvenn
