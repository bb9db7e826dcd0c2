// Setting damaged files aside without replacing an earlier copy.
#include "coffre/fichiers_mis_de_cote.h"

#include "commun/fichier_entier.h"
#include "journal/journal.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace tarvenn::coffre {
namespace {

constexpr std::string_view cible_journal_mise_de_cote = "tarvenn_phone_lib::coffre";
// Far more numbered copies than anyone keeps; past them a copy takes a name drawn at random, so that a
// damaged file is still never left where the next save would write over it.
constexpr int copies_illisibles_max = 1000;
constexpr int tirages_noms_max = 16;

struct RegistreMisesDeCote {
    std::mutex verrou;
    std::vector<FichierMisDeCote> fichiers;
    std::shared_ptr<const std::function<void()>> signal;
};

RegistreMisesDeCote& mises_de_cote() {
    static RegistreMisesDeCote r;
    return r;
}

// rename without replacing; a file system that cannot do it in one step gets a hard link and the removal of
// the old name (link never replaces either).
int renommer_sans_remplacer(const std::filesystem::path& de, const std::filesystem::path& vers) {
    if (::renameat2(AT_FDCWD, de.c_str(), AT_FDCWD, vers.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(de.c_str(), vers.c_str()) != 0) return errno;
    ::unlink(de.c_str());
    return 0;
}

std::filesystem::path nom_de_copie_illisible(const std::filesystem::path& chemin, int rang) {
    std::string nom = chemin.stem().string();
    if (rang > 1) nom += "-" + std::to_string(rang);
    return chemin.parent_path() / (nom + ".illisible");
}

// "<stem>-<16 hex digits>.illisible", the digits drawn at random.
std::filesystem::path nom_de_copie_tire(const std::filesystem::path& chemin) {
    std::uint8_t octets[8]{};
    (void)RAND_bytes(octets, sizeof octets);  // a clash only fails the renaming, which draws again
    constexpr char hex[] = "0123456789abcdef";
    std::string nom = chemin.stem().string() + "-";
    for (std::uint8_t o : octets) {
        nom += hex[o >> 4];
        nom += hex[o & 0xF];
    }
    return chemin.parent_path() / (nom + ".illisible");
}

}  // namespace

namespace {

void retenir_mise_de_cote(FichierMisDeCote fichier) {
    std::shared_ptr<const std::function<void()>> signal;
    {
        std::lock_guard garde(mises_de_cote().verrou);
        mises_de_cote().fichiers.push_back(std::move(fichier));
        signal = mises_de_cote().signal;
    }
    if (signal && *signal) (*signal)();
}

}  // namespace

void signaler_fichier_laisse(const std::filesystem::path& chemin, std::string raison) {
    retenir_mise_de_cote({chemin.filename().string(), chemin, {}, std::move(raison)});
}

std::optional<std::filesystem::path> mettre_de_cote(const std::filesystem::path& chemin,
                                                    std::optional<std::uint64_t> messages_perdus) {
    const std::string fichier = chemin.filename().string();
    int code = 0;
    for (int rang = 1; rang <= copies_illisibles_max + tirages_noms_max; ++rang) {
        auto copie =
            rang <= copies_illisibles_max ? nom_de_copie_illisible(chemin, rang) : nom_de_copie_tire(chemin);
        code = renommer_sans_remplacer(chemin, copie);
        if (code == 0) {
            journal(cible_journal_mise_de_cote)
                ->warn("{} illisible : mis de côté sous {}", fichier, copie.filename().string());
            retenir_mise_de_cote({fichier, copie, messages_perdus, {}});
            return copie;
        }
        if (code != EEXIST) break;
    }
    journal(cible_journal_mise_de_cote)
        ->warn("{} illisible, non mis de côté : {}", fichier, commun::texte_erreur_systeme(code));
    return std::nullopt;
}

std::vector<FichierMisDeCote> prendre_fichiers_mis_de_cote() {
    std::lock_guard garde(mises_de_cote().verrou);
    return std::exchange(mises_de_cote().fichiers, {});
}

void signaler_mises_de_cote(std::function<void()> signal) {
    auto partage = signal ? std::make_shared<const std::function<void()>>(std::move(signal)) : nullptr;
    std::lock_guard garde(mises_de_cote().verrou);
    mises_de_cote().signal = std::move(partage);
}

}  // namespace tarvenn::coffre
