// Unreadable files left in place, and the whole-file reads that find them.
#include "coffre/fichiers_illisibles.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "commun/erreur_systeme.h"
#include "journal/journal.h"

namespace tarvenn::coffre {
namespace {

constexpr std::string_view cible_journal_illisibles = "tarvenn_phone_lib::coffre";

// The file as found: its place on the disk, and its size and modification time, which a new file put there
// since (its inode number may be the old one's again) does not share; a change of its rights keeps them.
struct IdentiteFichier {
    dev_t appareil = 0;
    ino_t inode = 0;
    off_t taille = 0;
    std::int64_t modifie_s = 0;
    long modifie_ns = 0;
    bool operator==(const IdentiteFichier&) const = default;
};

IdentiteFichier identite(const struct stat& etat) {
    return {etat.st_dev, etat.st_ino, etat.st_size, etat.st_mtim.tv_sec, etat.st_mtim.tv_nsec};
}

struct FichierIllisible {
    IdentiteFichier identite;
    std::string raison;  // mots_erreur_systeme of the read's failure
};

struct RegistreIllisibles {
    std::atomic<bool> vide{true};
    std::mutex verrou;
    std::map<std::string, FichierIllisible> fichiers;  // by absolute, normalised path
};

RegistreIllisibles& illisibles() {
    static RegistreIllisibles r;
    return r;
}

std::string cle_illisible(const std::filesystem::path& chemin) {
    std::error_code ec;
    auto absolu = std::filesystem::absolute(chemin, ec);
    return (ec ? chemin : absolu).lexically_normal().string();
}

std::string texte_refus(const std::filesystem::path& chemin, const std::string& raison) {
    return "enregistrement de " + chemin.filename().string() +
           " refusé : le fichier en place ne se lit pas (" + raison + ") et serait perdu";
}

}  // namespace

void retenir_echec_lecture(const std::filesystem::path& chemin, const commun::ErreurLecture& echec) {
    if (echec.genre != commun::EchecLecture::illisible) return oublier_echec_lecture(chemin);
    struct stat etat {};
    if (::lstat(chemin.c_str(), &etat) != 0 || !S_ISREG(etat.st_mode)) return;
    FichierIllisible fichier{identite(etat), commun::mots_erreur_systeme(echec.code)};
    {
        auto& r = illisibles();
        std::lock_guard garde(r.verrou);
        auto& place = r.fichiers[cle_illisible(chemin)];
        if (place.identite == fichier.identite) return;  // already told
        place = fichier;
        r.vide = false;
    }
    journal(cible_journal_illisibles)
        ->warn("{} illisible ({}) : laissé en place, rien n'y est écrit", chemin.filename().string(),
               fichier.raison);
    signaler_fichier_laisse(chemin, fichier.raison);
}

void oublier_echec_lecture(const std::filesystem::path& chemin) {
    auto& r = illisibles();
    if (r.vide.load(std::memory_order_relaxed)) return;
    std::lock_guard garde(r.verrou);
    r.fichiers.erase(cle_illisible(chemin));
    r.vide = r.fichiers.empty();
}

std::expected<void, std::string> remplacement_permis(const std::filesystem::path& chemin) {
    auto& r = illisibles();
    if (r.vide.load(std::memory_order_relaxed)) return {};
    std::lock_guard garde(r.verrou);
    const auto trouve = r.fichiers.find(cle_illisible(chemin));
    if (trouve == r.fichiers.end()) return {};
    struct stat etat {};
    if (::lstat(chemin.c_str(), &etat) == 0 && identite(etat) == trouve->second.identite)
        return std::unexpected(texte_refus(chemin, trouve->second.raison));
    // Replaced or removed by someone else: the file that did not read is no longer there.
    r.fichiers.erase(trouve);
    r.vide = r.fichiers.empty();
    return {};
}

std::expected<void, std::string> retirer_si_illisible(const std::filesystem::path& chemin) {
    if (remplacement_permis(chemin)) return {};
    auto retire = supprimer_fichier(reserver_rang_ecriture(chemin));
    if (retire) oublier_echec_lecture(chemin);
    return retire;
}

namespace {

// The registry's part of a whole-file read of the data folder: a FIFO, a device or a socket in a file's
// place is set aside as a damaged file is, which frees the place (the read then tells an absent file); a
// file that does not read is remembered, one that reads is forgotten.
template <typename Contenu>
std::expected<Contenu, ErreurLecture> suivre_lecture(const std::filesystem::path& chemin,
                                                     std::expected<Contenu, ErreurLecture> lu) {
    if (lu) {
        oublier_echec_lecture(chemin);
    } else if (lu.error().genre == commun::EchecLecture::non_fichier) {
        if (mettre_de_cote(chemin))
            lu = std::unexpected(ErreurLecture{commun::EchecLecture::absent, lu.error().texte, ENOENT});
    } else {
        retenir_echec_lecture(chemin, lu.error());
    }
    return lu;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ErreurLecture> charger_fichier_entier(
    const std::filesystem::path& chemin) {
    return suivre_lecture(chemin, commun::charger_fichier_entier(chemin));
}

std::expected<std::string, ErreurLecture> charger_texte_entier(const std::filesystem::path& chemin) {
    return suivre_lecture(chemin, commun::charger_texte_entier(chemin));
}

std::expected<void, ErreurLecture> parcourir_fichier(
    const std::filesystem::path& chemin, const std::function<void(std::span<const std::uint8_t>)>& recevoir) {
    return suivre_lecture(chemin, commun::parcourir_fichier(chemin, recevoir));
}

}  // namespace tarvenn::coffre
