// Atomic replacement of a local file: the bytes go to a temporary file of its own beside the target, which is
// flushed to disk, renamed over the target, and the folder is flushed in turn.
//
// Writes of one file may come from several threads at once. Each write holds a rank in the order of that
// file's writes, taken when its content is decided; the temporary files never share a name, and the renames
// of one file are serialised so that a write whose rank is older than the one in place is dropped instead of
// bringing older content back. A reader always sees one whole written version.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarvenn::coffre {

namespace detail {
struct SuiteEcritures;
}
class EcriturePreparee;
class EcritureProgressive;

// historique.kzv → historique.tmp, reglages.json → reglages.tmp, x → x.tmp: the stem of the temporary names
// (each write adds a unique suffix, "reglages.tmp.<16 hex digits>").
std::filesystem::path chemin_temporaire(const std::filesystem::path& chemin);

// A place in the order of the writes of one file in this process. Take it where the content is decided, under
// the lock that guards that content, so that the ranks follow the order of the changes.
class RangEcriture {
  public:
    const std::filesystem::path& chemin() const { return chemin_; }

  private:
    friend RangEcriture reserver_rang_ecriture(const std::filesystem::path& chemin);
    friend class EcriturePreparee;
    friend std::expected<EcritureProgressive, std::string> commencer_ecriture(RangEcriture rang);
    friend std::expected<void, std::string> supprimer_fichier(const RangEcriture& rang);
    std::filesystem::path chemin_;
    std::shared_ptr<detail::SuiteEcritures> suite_;
    std::uint64_t numero_ = 0;
};

RangEcriture reserver_rang_ecriture(const std::filesystem::path& chemin);

// A complete temporary file, flushed and waiting for its rename. Dropped without `installer`, it is removed.
class EcriturePreparee {
  public:
    EcriturePreparee(EcriturePreparee&& autre) noexcept;
    EcriturePreparee& operator=(EcriturePreparee&&) = delete;
    ~EcriturePreparee();

    // Whether a write of a later rank is already in place (installing would then drop this one).
    bool depassee() const;
    // Renames the temporary file over the target and flushes the folder, unless a later rank is already in
    // place: the temporary file is then removed and the write counts as done (the file holds newer content).
    std::expected<void, std::string> installer();

  private:
    friend class EcritureProgressive;
    friend std::expected<EcritureProgressive, std::string> commencer_ecriture(RangEcriture rang);
    EcriturePreparee(RangEcriture rang, std::filesystem::path temporaire, int fd);
    void abandonner();

    RangEcriture rang_;
    std::filesystem::path temporaire_;
    int fd_ = -1;  // kept open and locked until the end, so that the start-up clean-up leaves it alone
};

// A temporary file filled piece by piece, for content too large to hold at once; `achever` flushes it and
// hands it over for its rename. Dropped before, the temporary file is removed: a writer killed halfway leaves
// the target as it was (and a temporary file for the start-up clean-up).
class EcritureProgressive {
  public:
    // Appends after the bytes written so far.
    std::expected<void, std::string> ajouter(std::span<const std::uint8_t> octets);
    // Writes over bytes already in the file, at `position`.
    std::expected<void, std::string> ecrire_a(std::uint64_t position, std::span<const std::uint8_t> octets);
    // Reads back exactly `octets.size()` bytes written at `position`.
    std::expected<void, std::string> charger_a(std::uint64_t position, std::span<std::uint8_t> octets) const;
    std::uint64_t taille() const { return taille_; }
    // Flushes the bytes given so far to the disk. It may run on another thread while this one reads the file
    // back (`charger_a`); nothing may be written meanwhile. `achever` then flushes again only what was
    // written after it.
    std::expected<void, std::string> vider();
    std::expected<EcriturePreparee, std::string> achever() &&;

  private:
    friend std::expected<EcritureProgressive, std::string> commencer_ecriture(RangEcriture rang);
    explicit EcritureProgressive(EcriturePreparee preparee) : preparee_(std::move(preparee)) {}

    EcriturePreparee preparee_;
    std::uint64_t taille_ = 0;
    std::uint64_t lance_ = 0;  // bytes whose disk write has been started
    bool vide_ = false;        // flushed, and nothing written since
};

// Creates the missing folders of the target (0700) and a new, empty temporary file (0600, created
// exclusively).
std::expected<EcritureProgressive, std::string> commencer_ecriture(RangEcriture rang);

// Creates the missing folders of the target (0700) and writes a new temporary file (0600, created
// exclusively), flushed to disk.
std::expected<EcriturePreparee, std::string> preparer_ecriture(RangEcriture rang,
                                                               std::span<const std::uint8_t> octets);

// preparer_ecriture then installer. A failure is a French text naming the file; the target is then untouched
// unless the rename happened. Without a rank, the rank is taken on entry.
[[nodiscard]] std::expected<void, std::string> ecrire_fichier_atomique(const RangEcriture& rang,
                                                                       std::span<const std::uint8_t> octets);
[[nodiscard]] std::expected<void, std::string> ecrire_fichier_atomique(const RangEcriture& rang,
                                                                       std::string_view octets);
[[nodiscard]] std::expected<void, std::string> ecrire_fichier_atomique(const std::filesystem::path& chemin,
                                                                       std::span<const std::uint8_t> octets);
[[nodiscard]] std::expected<void, std::string> ecrire_fichier_atomique(const std::filesystem::path& chemin,
                                                                       std::string_view octets);

// The same, calling `avant_renommage` once the temporary file is complete and flushed, just before the
// rename.
[[nodiscard]] std::expected<void, std::string> ecrire_fichier_atomique(
    const std::filesystem::path& chemin, std::span<const std::uint8_t> octets,
    const std::function<void()>& avant_renommage);

// Removes the file as a write of "no file" at this rank: a write of an older rank that ends after it is
// dropped, so that the file stays absent; a write of a newer rank puts it back. When a write of a newer rank
// is already in place, the file stays. A file already absent counts as removed. A failure is a French text
// naming the file ("suppression de x.json impossible : …"); the file is then as it was.
[[nodiscard]] std::expected<void, std::string> supprimer_fichier(const RangEcriture& rang);

// Removes a folder and everything in it as one step for the writers of its files: the folder is first
// renamed aside (".<name>.retrait.<16 hex digits>" beside it), then deleted. A write whose temporary file
// was already inside goes with it (its rename finds nothing), a write begun after the rename makes a new
// folder that the deletion never touches, and no write lands in a folder half deleted. Folders set aside by
// a removal cut short (the program stopped) go too. An absent folder counts as removed. A failure is a
// French text naming the folder ("suppression de e2e impossible : …").
[[nodiscard]] std::expected<void, std::string> retirer_dossier(const std::filesystem::path& dossier);

// Removes, under `dossier` and its subfolders, the temporary files that writers of an earlier run left behind
// (killed before their rename). A temporary file that a live writer still holds is left alone.
void nettoyer_temporaires(const std::filesystem::path& dossier);

}  // namespace tarvenn::coffre
