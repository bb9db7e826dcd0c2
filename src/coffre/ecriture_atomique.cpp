#include "coffre/ecriture_atomique.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "coffre/fichiers_illisibles.h"
#include "coffre/fichiers_locaux.h"
#include "commun/erreur_systeme.h"

namespace tarvenn::coffre {

namespace detail {

// The writes of one file in this process: the last rank handed out, and the last one put in place (the
// renames hold `verrou`).
struct SuiteEcritures {
    std::uint64_t derniere_reservee = 0;  // under the registry's lock
    std::mutex verrou;
    std::uint64_t derniere_posee = 0;  // under verrou
};

}  // namespace detail

namespace {

constexpr std::string_view suffixe_temporaire = ".tmp.";
constexpr std::size_t chiffres_temporaire = 16;
constexpr std::uint64_t ecriture_anticipee = 8u << 20;

}  // namespace

namespace {

std::string texte_echec(const std::filesystem::path& chemin, int code) {
    return "enregistrement de " + chemin.filename().string() + " impossible : " + commun::mots_erreur_systeme(code);
}

std::string texte_echec_suppression(const std::filesystem::path& chemin, int code) {
    return "suppression de " + chemin.filename().string() + " impossible : " + commun::mots_erreur_systeme(code);
}

int vider_dossier(const std::filesystem::path& dossier) {
    const int fd = ::open(dossier.empty() ? "." : dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int code = 0;
    // Some file systems cannot flush a folder; the rename is then as durable as they make it.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) code = errno;
    ::close(fd);
    return code;
}

std::string suffixe_aleatoire() {
    std::uint8_t octets[chiffres_temporaire / 2]{};
    std::size_t fait = 0;
    while (fait < sizeof octets) {
        const ssize_t n = ::getrandom(octets + fait, sizeof octets - fait, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // the counter below keeps the name unique within the process; O_EXCL does the rest
        }
        fait += static_cast<std::size_t>(n);
    }
    static std::atomic<std::uint64_t> compteur{0};
    const std::uint64_t tour = compteur.fetch_add(1);
    constexpr char hex[] = "0123456789abcdef";
    std::string texte;
    for (std::size_t i = 0; i < sizeof octets; ++i) {
        const auto o =
            static_cast<std::uint8_t>(octets[i] ^ static_cast<std::uint8_t>(tour >> (8 * (i % 8))));
        texte += hex[o >> 4];
        texte += hex[o & 0xF];
    }
    return texte;
}

// Whether `nom` ends with the unique suffix of `suffixe_aleatoire`.
bool finit_par_suffixe_aleatoire(std::string_view nom) {
    if (nom.size() < chiffres_temporaire) return false;
    for (const char c : nom.substr(nom.size() - chiffres_temporaire))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool est_temporaire(const std::string& nom) {
    if (nom.size() <= suffixe_temporaire.size() + chiffres_temporaire) return false;
    const auto debut = nom.size() - chiffres_temporaire;
    if (nom.compare(debut - suffixe_temporaire.size(), suffixe_temporaire.size(), suffixe_temporaire) != 0)
        return false;
    return finit_par_suffixe_aleatoire(nom);
}

// Creates a temporary file with a name no other write uses, locked for the life of the write. A start-up
// clean-up may remove a file between its creation and the lock: the file is then made again.
std::expected<std::pair<std::filesystem::path, int>, int> creer_temporaire(
    const std::filesystem::path& chemin) {
    const auto base = chemin_temporaire(chemin).string() + ".";
    for (int essai = 0; essai < 16; ++essai) {
        std::filesystem::path temporaire = base + suffixe_aleatoire();
        const int fd = ::open(temporaire.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno);
        }
        struct stat etat {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &etat) != 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(temporaire.c_str());
            return std::unexpected(code);
        }
        if (etat.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        return std::pair{std::move(temporaire), fd};
    }
    return std::unexpected(EEXIST);
}

std::mutex verrou_registre;
std::unordered_map<std::string, std::weak_ptr<detail::SuiteEcritures>> registre;

}  // namespace

std::filesystem::path chemin_temporaire(const std::filesystem::path& chemin) {
    auto temporaire = chemin;
    temporaire.replace_extension("tmp");
    return temporaire;
}

RangEcriture reserver_rang_ecriture(const std::filesystem::path& chemin) {
    std::error_code ec;
    auto absolu = std::filesystem::absolute(chemin, ec);
    const std::string cle = (ec ? chemin : absolu).lexically_normal().string();
    RangEcriture rang;
    rang.chemin_ = chemin;
    std::lock_guard garde(verrou_registre);
    auto& place = registre[cle];
    rang.suite_ = place.lock();
    if (!rang.suite_) {
        // A file nobody writes any more starts a new order; forget the others that ended too.
        if (registre.size() > 64) std::erase_if(registre, [](const auto& e) { return e.second.expired(); });
        rang.suite_ = std::make_shared<detail::SuiteEcritures>();
        registre[cle] = rang.suite_;
    }
    rang.numero_ = ++rang.suite_->derniere_reservee;
    return rang;
}

EcriturePreparee::EcriturePreparee(RangEcriture rang, std::filesystem::path temporaire, int fd)
    : rang_(std::move(rang)), temporaire_(std::move(temporaire)), fd_(fd) {}

EcriturePreparee::EcriturePreparee(EcriturePreparee&& autre) noexcept
    : rang_(std::move(autre.rang_)),
      temporaire_(std::move(autre.temporaire_)),
      fd_(std::exchange(autre.fd_, -1)) {}

EcriturePreparee::~EcriturePreparee() {
    abandonner();
}

void EcriturePreparee::abandonner() {
    if (fd_ < 0) return;
    ::unlink(temporaire_.c_str());
    ::close(fd_);
    fd_ = -1;
}

bool EcriturePreparee::depassee() const {
    std::lock_guard garde(rang_.suite_->verrou);
    return rang_.suite_->derniere_posee > rang_.numero_;
}

std::expected<void, std::string> EcriturePreparee::installer() {
    if (fd_ < 0) return {};
    const auto& chemin = rang_.chemin_;
    int code = 0;
    {
        std::lock_guard garde(rang_.suite_->verrou);
        auto& posee = rang_.suite_->derniere_posee;
        if (posee > rang_.numero_) {
            abandonner();
            return {};
        }
        if (auto permis = remplacement_permis(chemin); !permis) {
            abandonner();
            return permis;
        }
        if (::rename(temporaire_.c_str(), chemin.c_str()) != 0) {
            code = errno;
        } else {
            posee = rang_.numero_;
            ::close(fd_);
            fd_ = -1;
        }
    }
    if (code != 0) {
        abandonner();
        return std::unexpected(texte_echec(chemin, code));
    }
    if (const int r = vider_dossier(chemin.parent_path()); r != 0)
        return std::unexpected(texte_echec(chemin, r));
    return {};
}

std::expected<EcritureProgressive, std::string> commencer_ecriture(RangEcriture rang) {
    const auto chemin = rang.chemin();
    if (!rang.suite_) return std::unexpected(std::string("enregistrement impossible : fichier non désigné"));
    // Refused at once rather than after the bytes are written; checked again at the rename.
    if (auto permis = remplacement_permis(chemin); !permis) return std::unexpected(std::move(permis.error()));
    if (const int code = code_creation_dossiers(chemin.parent_path()); code != 0)
        return std::unexpected(texte_echec(chemin, code));
    auto cree = creer_temporaire(chemin);
    // The folder was removed between its creation and the temporary file's (a folder removal running at
    // the same time): this write comes after it, in a new folder.
    for (int essai = 0; essai < 3 && !cree && cree.error() == ENOENT; ++essai) {
        if (const int code = code_creation_dossiers(chemin.parent_path()); code != 0)
            return std::unexpected(texte_echec(chemin, code));
        cree = creer_temporaire(chemin);
    }
    if (!cree) return std::unexpected(texte_echec(chemin, cree.error()));
    return EcritureProgressive(EcriturePreparee(std::move(rang), std::move(cree->first), cree->second));
}

std::expected<void, std::string> EcritureProgressive::ajouter(std::span<const std::uint8_t> octets) {
    vide_ = false;
    if (const int code = ecrire_tout(preparee_.fd_, octets); code != 0)
        return std::unexpected(texte_echec(preparee_.rang_.chemin(), code));
    taille_ += octets.size();
    // The disk writes of a large file start as it grows, so that the flush at the end has little left to
    // wait for. Only a hint: a failure shows at the flush.
    if (taille_ - lance_ >= ecriture_anticipee) {
        (void)::sync_file_range(preparee_.fd_, static_cast<off_t>(lance_),
                                static_cast<off_t>(taille_ - lance_), SYNC_FILE_RANGE_WRITE);
        lance_ = taille_;
    }
    return {};
}

std::expected<void, std::string> EcritureProgressive::ecrire_a(std::uint64_t position,
                                                               std::span<const std::uint8_t> octets) {
    if (position > taille_ || octets.size() > taille_ - position)
        return std::unexpected(texte_echec(preparee_.rang_.chemin(), EINVAL));
    vide_ = false;
    for (std::size_t fait = 0; fait < octets.size();) {
        const ssize_t n = ::pwrite(preparee_.fd_, octets.data() + fait, octets.size() - fait,
                                   static_cast<off_t>(position + fait));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(texte_echec(preparee_.rang_.chemin(), errno));
        }
        fait += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, std::string> EcritureProgressive::charger_a(std::uint64_t position,
                                                                std::span<std::uint8_t> octets) const {
    for (std::size_t fait = 0; fait < octets.size();) {
        const ssize_t n = ::pread(preparee_.fd_, octets.data() + fait, octets.size() - fait,
                                  static_cast<off_t>(position + fait));
        if (n < 0 && errno == EINTR) continue;
        // A file of ours shorter than what was written to it: someone else cut it.
        if (n <= 0) return std::unexpected(texte_echec(preparee_.rang_.chemin(), n < 0 ? errno : EIO));
        fait += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, std::string> EcritureProgressive::vider() {
    if (::fsync(preparee_.fd_) != 0) return std::unexpected(texte_echec(preparee_.rang_.chemin(), errno));
    vide_ = true;
    return {};
}

std::expected<EcriturePreparee, std::string> EcritureProgressive::achever() && {
    if (!vide_)
        if (auto r = vider(); !r) return std::unexpected(std::move(r.error()));
    return std::move(preparee_);
}

std::expected<EcriturePreparee, std::string> preparer_ecriture(RangEcriture rang,
                                                               std::span<const std::uint8_t> octets) {
    auto ecriture = commencer_ecriture(std::move(rang));
    if (!ecriture) return std::unexpected(std::move(ecriture.error()));
    if (auto r = ecriture->ajouter(octets); !r) return std::unexpected(std::move(r.error()));
    return std::move(*ecriture).achever();
}

std::expected<void, std::string> ecrire_fichier_atomique(const RangEcriture& rang,
                                                         std::span<const std::uint8_t> octets) {
    auto preparee = preparer_ecriture(rang, octets);
    if (!preparee) return std::unexpected(std::move(preparee.error()));
    return preparee->installer();
}

std::expected<void, std::string> ecrire_fichier_atomique(const RangEcriture& rang, std::string_view octets) {
    return ecrire_fichier_atomique(
        rang, std::span(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()));
}

std::expected<void, std::string> ecrire_fichier_atomique(const std::filesystem::path& chemin,
                                                         std::span<const std::uint8_t> octets,
                                                         const std::function<void()>& avant_renommage) {
    auto preparee = preparer_ecriture(reserver_rang_ecriture(chemin), octets);
    if (!preparee) return std::unexpected(std::move(preparee.error()));
    if (avant_renommage) avant_renommage();
    return preparee->installer();
}

std::expected<void, std::string> ecrire_fichier_atomique(const std::filesystem::path& chemin,
                                                         std::span<const std::uint8_t> octets) {
    return ecrire_fichier_atomique(reserver_rang_ecriture(chemin), octets);
}

std::expected<void, std::string> ecrire_fichier_atomique(const std::filesystem::path& chemin,
                                                         std::string_view octets) {
    return ecrire_fichier_atomique(reserver_rang_ecriture(chemin), octets);
}

std::expected<void, std::string> supprimer_fichier(const RangEcriture& rang) {
    const auto& chemin = rang.chemin_;
    if (!rang.suite_) return std::unexpected(std::string("suppression impossible : fichier non désigné"));
    int code = 0;
    bool retire = false;
    {
        std::lock_guard garde(rang.suite_->verrou);
        auto& posee = rang.suite_->derniere_posee;
        if (posee > rang.numero_) return {};  // newer content is in place
        if (::unlink(chemin.c_str()) == 0)
            retire = true;
        else if (errno != ENOENT && errno != ENOTDIR)  // no such file, or no folder to hold one
            code = errno;
        // Done or already absent: the older writes still to come are dropped at their rename.
        if (code == 0) posee = rang.numero_;
    }
    if (code != 0) return std::unexpected(texte_echec_suppression(chemin, code));
    if (retire) {
        if (const int r = vider_dossier(chemin.parent_path()); r != 0)
            return std::unexpected(texte_echec_suppression(chemin, r));
    }
    return {};
}

std::expected<void, std::string> retirer_dossier(const std::filesystem::path& dossier) {
    const auto parent = dossier.parent_path();
    const std::string prefixe = "." + dossier.filename().string() + ".retrait.";
    int code = EEXIST;
    for (int essai = 0; essai < 16 && code == EEXIST; ++essai) {
        const auto a_cote = parent / (prefixe + suffixe_aleatoire());
        code = ::renameat2(AT_FDCWD, dossier.c_str(), AT_FDCWD, a_cote.c_str(), RENAME_NOREPLACE) == 0
                   ? 0
                   : errno;
    }
    if (code == EINVAL || code == ENOSYS) {
        // A file system that cannot rename without replacing: the folder is deleted where it is.
        std::error_code e;
        std::filesystem::remove_all(dossier, e);
        code = e.value();
    }
    if (code != 0 && code != ENOENT) return std::unexpected(texte_echec_suppression(dossier, code));
    bool change = code == 0;
    // This removal's folder, and those of removals cut short.
    int echec = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(parent.empty() ? "." : parent, ec), fin; !ec && it != fin;
         it.increment(ec)) {
        const auto nom = it->path().filename().string();
        if (!nom.starts_with(prefixe) || nom.size() != prefixe.size() + chiffres_temporaire ||
            !finit_par_suffixe_aleatoire(nom))
            continue;
        std::error_code e2;
        std::filesystem::remove_all(it->path(), e2);
        if (e2) echec = e2.value();
        change = true;
    }
    if (echec != 0) return std::unexpected(texte_echec_suppression(dossier, echec));
    if (change)
        if (const int r = vider_dossier(parent); r != 0)
            return std::unexpected(texte_echec_suppression(dossier, r));
    return {};
}

void nettoyer_temporaires(const std::filesystem::path& dossier) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(dossier, ec), fin;
    for (; !ec && it != fin; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        if (!est_temporaire(it->path().filename().string())) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // A live writer holds its lock until its rename: only files nobody holds are leftovers.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
        ::close(fd);
    }
}

}  // namespace tarvenn::coffre
