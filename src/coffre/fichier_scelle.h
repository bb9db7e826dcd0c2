// Sealed local files: "KZVv1\0", a 12-byte nonce, then the AES-256-GCM ciphertext and its 16-byte tag, under
// a 32-byte key. Sealing, opening, and the path-and-key pair that names one such file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "coffre/ecriture_atomique.h"

struct evp_cipher_ctx_st;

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
// The same into `sortie`, whose storage serves again when large enough.
void sceller_fichier_dans(const CleScellement& cle, std::span<const std::uint8_t> clair,
                          std::vector<std::uint8_t>& sortie);
// Seals under the given nonce (fixed vectors only: a nonce must never serve twice under one key).
std::vector<std::uint8_t> sceller_fichier_avec_nonce(const CleScellement& cle, const NonceScellement& nonce,
                                                     std::span<const std::uint8_t> clair);

// The verified plaintext, or texte_fichier_illisible (too short, wrong magic) or texte_fichier_altere (the
// tag does not verify). No partial plaintext is ever returned.
std::expected<std::vector<std::uint8_t>, std::string> ouvrir_fichier_scelle(
    const CleScellement& cle, std::span<const std::uint8_t> contenu);

namespace detail_scellement {
struct LibererContexte {
    void operator()(evp_cipher_ctx_st* contexte) const;
};
}  // namespace detail_scellement

// A sealed file opened as its bytes come, for a reader that keeps only the start of a large plaintext:
// `ajouter` takes the file's next bytes and hands the plaintext they give to `clair`, in order, until `clair`
// answers false (it wants no more: the rest of the file is then only checked, which costs a fraction of
// opening it); `terminer` checks the tag over the whole file (its last 16 bytes are held back until then).
// What `clair` was shown is the file's only when `terminer` succeeds: a reader acts on nothing before, and
// drops it all on a failure, whose texts are those of ouvrir_fichier_scelle.
class OuvertureScellee {
  public:
    OuvertureScellee(const CleScellement& cle, std::function<bool(std::span<const std::uint8_t>)> clair);

    void ajouter(std::span<const std::uint8_t> octets);
    std::expected<void, std::string> terminer();

  private:
    void prendre_chiffre(std::span<const std::uint8_t> chiffre);

    CleScellement cle_;
    std::function<bool(std::span<const std::uint8_t>)> clair_;
    std::vector<std::uint8_t> entete_;  // magic and nonce, as they come
    // The tag is GCM's hash of the ciphertext, which `hachage_` computes alone (the ciphertext given as
    // associated data, the length block put right at the end); `compteur_` deciphers while `clair_` wants.
    std::unique_ptr<evp_cipher_ctx_st, detail_scellement::LibererContexte> hachage_;
    std::unique_ptr<evp_cipher_ctx_st, detail_scellement::LibererContexte> compteur_;
    std::uint64_t taille_chiffre_ = 0;
    std::vector<std::uint8_t> fin_;  // the last bytes seen: the tag once all have come
    std::vector<std::uint8_t> tampon_;
    bool illisible_ = false;  // too short, wrong magic
    bool altere_ = false;     // the cipher refused a piece
};

// One sealed file: where it lies and the key that seals it.
struct FichierScelle {
    std::filesystem::path chemin;
    CleScellement cle{};

    // Seals `clair` and replaces the file atomically; the error is the write's system text.
    [[nodiscard]] std::expected<void, std::string> ecrire(std::span<const std::uint8_t> clair) const;
    [[nodiscard]] std::expected<void, std::string> ecrire(std::string_view clair) const;
};

// A sealed file written as its plaintext comes, for content too large to hold in memory: each piece is
// encrypted into a temporary file beside the target, and `terminer` puts the file in place atomically. The
// file is the one `FichierScelle::ecrire` gives for the same plaintext (same magic, nonce and tag places), so
// its readers are unchanged.
//
// The first `debut_modifiable` bytes of the plaintext may be rewritten until the end (a header whose totals
// are known last). They stay in memory and reach the disk only sealed in their final form: `terminer` derives
// the final start's ciphertext and the tag from the first pass's (GCM is linear in the plaintext) without
// reading the file, and reads it back only to show the plaintext to its walk. Dropped before `terminer`, the
// temporary file goes.
class EcritureScellee {
  public:
    static std::expected<EcritureScellee, std::string> commencer(const FichierScelle& cible,
                                                                 std::size_t debut_modifiable);

    std::expected<void, std::string> ajouter(std::span<const std::uint8_t> clair);
    // False when the bytes are not all within the modifiable start and already given.
    bool reecrire_debut(std::uint64_t position, std::span<const std::uint8_t> clair);
    // Plaintext bytes given so far.
    std::uint64_t taille() const { return taille_; }
    // Seals, shows the final plaintext in order to `parcourir` (a digest, say), flushes and renames over the
    // target. The error is the write's text.
    std::expected<void, std::string> terminer(
        const std::function<void(std::span<const std::uint8_t>)>& parcourir = {});

  private:
    EcritureScellee(const FichierScelle& cible, std::size_t debut_modifiable,
                    coffre::EcritureProgressive ecriture);
    std::expected<void, std::string> vider_tampon();

    std::filesystem::path chemin_;
    CleScellement cle_;
    NonceScellement nonce_{};
    std::size_t debut_modifiable_;
    coffre::EcritureProgressive ecriture_;
    std::unique_ptr<evp_cipher_ctx_st, detail_scellement::LibererContexte> contexte_;
    std::vector<std::uint8_t> debut_;          // the plaintext of the modifiable start
    std::vector<std::uint8_t> debut_initial_;  // the same as first given, and its ciphertext
    std::vector<std::uint8_t> debut_chiffre_;
    std::vector<std::uint8_t> tampon_;  // ciphertext waiting for its write: the first `rempli_` bytes
    std::size_t rempli_ = 0;
    std::uint64_t taille_ = 0;
};

}  // namespace tarvenn
