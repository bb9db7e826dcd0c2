// Setting damaged files aside without replacing an earlier copy.
#include "coffre/fichiers_mis_de_cote.h"

#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_illisibles.h"
#include "coffre/fichiers_locaux.h"
#include "commun/bornes_textes.h"
#include "commun/fichier_entier.h"
#include "journal/journal.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <algorithm>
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
    std::filesystem::path garde;  // where the entries not yet taken are kept; empty: nowhere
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

// The entries of `fichiers` to keep on disk (those set aside), as the file holds them.
std::string json_mises_de_cote(const std::vector<FichierMisDeCote>& fichiers) {
    nlohmann::ordered_json liste = nlohmann::ordered_json::array();
    for (const auto& f : fichiers) {
        if (!f.laisse.empty()) continue;
        nlohmann::ordered_json entree{{"fichier", f.fichier}, {"copie", f.copie.string()}};
        if (f.messages_perdus) entree["messagesPerdus"] = *f.messages_perdus;
        liste.push_back(std::move(entree));
    }
    return liste.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The save of the list as it is now, ranked under the registry's lock (held by the caller) and done after.
struct SauvegardeMisesDeCote {
    std::optional<RangEcriture> rang;
    std::string texte;  // empty: the file is removed

    void faire() const {
        // Never a data folder made again after its removal: the notice goes with it.
        if (!rang || !std::filesystem::is_directory(rang->chemin().parent_path())) return;
        // A list that did not read is neither written over nor removed: its notices are still to be told.
        auto r = remplacement_permis(rang->chemin());
        if (r) r = texte.empty() ? supprimer_fichier(*rang) : ecrire_fichier_atomique(*rang, texte);
        if (!r)
            journal(cible_journal_mise_de_cote)->warn("{} non enregistré : {}", nom_mises_de_cote, r.error());
    }
};

SauvegardeMisesDeCote preparer_sauvegarde(const RegistreMisesDeCote& r) {
    if (r.garde.empty()) return {};
    const bool gardees = std::any_of(r.fichiers.begin(), r.fichiers.end(),
                                     [](const FichierMisDeCote& f) { return f.laisse.empty(); });
    return {reserver_rang_ecriture(r.garde), gardees ? json_mises_de_cote(r.fichiers) : std::string()};
}

// The newest `mises_de_cote_max` notices.
void borner_mises_de_cote(std::vector<FichierMisDeCote>& fichiers) {
    if (fichiers.size() > mises_de_cote_max)
        fichiers.erase(fichiers.begin(),
                       fichiers.begin() + static_cast<std::ptrdiff_t>(fichiers.size() - mises_de_cote_max));
}

void retenir_mise_de_cote(FichierMisDeCote fichier) {
    std::shared_ptr<const std::function<void()>> signal;
    SauvegardeMisesDeCote sauvegarde;
    {
        std::lock_guard garde(mises_de_cote().verrou);
        const bool a_garder = fichier.laisse.empty();
        mises_de_cote().fichiers.push_back(std::move(fichier));
        borner_mises_de_cote(mises_de_cote().fichiers);
        if (a_garder) sauvegarde = preparer_sauvegarde(mises_de_cote());
        signal = mises_de_cote().signal;
    }
    sauvegarde.faire();
    if (signal && *signal) (*signal)();
}

// The largest list the program writes: its most notices, each with the longest name and path and room for
// the keys, the count and the escapes of a name.
constexpr std::uintmax_t taille_mises_de_cote_max =
    mises_de_cote_max *
    (2 * (commun::bornes::nom_fichier_local_octets + commun::bornes::chemin_local_octets) + 128);

// The entries an earlier run kept in `fichier`, and whether the file was found damaged (then set aside, its
// well-formed entries kept). One that does not read is left in place (charger_texte_entier remembers it).
std::vector<FichierMisDeCote> lire_mises_de_cote(const std::filesystem::path& fichier, bool& endommage) {
    std::vector<FichierMisDeCote> lues;
    endommage = false;
    std::error_code code;
    if (std::filesystem::is_regular_file(fichier, code) &&
        std::filesystem::file_size(fichier, code) > taille_mises_de_cote_max) {
        endommage = true;  // not read: more than the program ever writes
    } else if (auto texte = charger_texte_entier(fichier)) {
        const auto liste = nlohmann::json::parse(*texte, nullptr, false);
        endommage = !liste.is_array() || liste.size() > mises_de_cote_max;
        for (const auto& e : liste.is_array() ? liste : nlohmann::json::array()) {
            const auto f = e.is_object() ? e.find("fichier") : e.end();
            const auto c = e.is_object() ? e.find("copie") : e.end();
            const auto n = e.is_object() ? e.find("messagesPerdus") : e.end();
            if (!e.is_object() || f == e.end() || !f->is_string() ||
                !commun::dans_la_borne(f->get_ref<const std::string&>(),
                                       commun::bornes::nom_fichier_local_octets) ||
                c == e.end() || !c->is_string() ||
                !commun::dans_la_borne(c->get_ref<const std::string&>(),
                                       commun::bornes::chemin_local_octets) ||
                (n != e.end() && !n->is_number_unsigned())) {
                endommage = true;
                continue;
            }
            FichierMisDeCote lue{f->get<std::string>(), c->get<std::string>()};
            if (n != e.end()) lue.messages_perdus = n->get<std::uint64_t>();
            lues.push_back(std::move(lue));
        }
    }
    if (endommage) mettre_de_cote(fichier);
    borner_mises_de_cote(lues);
    return lues;
}

// Whether `nom` is one of the names a copy of `chemin` set aside takes: "<stem>.illisible",
// "<stem>-<n>.illisible" (n from 2 to the last numbered copy) or "<stem>-<16 hex digits>.illisible".
bool est_copie(const std::filesystem::path& chemin, std::string_view nom) {
    const std::string tige = chemin.stem().string();
    constexpr std::string_view extension = ".illisible";
    if (!nom.starts_with(tige) || !nom.ends_with(extension) || nom.size() < tige.size() + extension.size())
        return false;
    const auto milieu = nom.substr(tige.size(), nom.size() - tige.size() - extension.size());
    if (milieu.empty()) return true;
    if (milieu.front() != '-') return false;
    const auto suite = milieu.substr(1);
    if (suite.size() == 16) return suite.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    if (suite.empty() || suite.size() > 4 || suite.front() == '0' ||
        suite.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int rang = std::stoi(std::string(suite));
    return rang >= 2 && rang <= copies_illisibles_max;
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

std::expected<void, std::string> retirer_copies_mises_de_cote(const std::filesystem::path& chemin) {
    std::expected<void, std::string> resultat;
    std::error_code code;
    for (std::filesystem::directory_iterator it(chemin.parent_path(), code), fin; !code && it != fin;
         it.increment(code)) {
        if (!est_copie(chemin, it->path().filename().string())) continue;
        auto r = supprimer_fichier(reserver_rang_ecriture(it->path()));
        if (!r && resultat) resultat = std::move(r);
    }
    const std::string fichier = chemin.filename().string();
    SauvegardeMisesDeCote sauvegarde;
    {
        std::lock_guard garde(mises_de_cote().verrou);
        auto& r = mises_de_cote();
        if (std::erase_if(r.fichiers, [&](const FichierMisDeCote& f) { return f.fichier == fichier; }))
            sauvegarde = preparer_sauvegarde(r);
    }
    sauvegarde.faire();
    return resultat;
}

std::expected<void, std::string> supprimer_avec_copies(const RangEcriture& rang) {
    auto resultat = supprimer_fichier(rang);
    auto copies = retirer_copies_mises_de_cote(rang.chemin());
    if (!resultat) return resultat;
    return copies;
}

bool copie_mise_de_cote(const std::filesystem::path& chemin) {
    std::error_code code;
    for (std::filesystem::directory_iterator it(chemin.parent_path(), code), fin; !code && it != fin;
         it.increment(code))
        if (est_copie(chemin, it->path().filename().string())) return true;
    return false;
}

void garder_mises_de_cote(const std::filesystem::path& fichier) {
    bool endommage = false;
    auto anciennes =
        fichier.empty() ? std::vector<FichierMisDeCote>{} : lire_mises_de_cote(fichier, endommage);
    SauvegardeMisesDeCote sauvegarde;
    {
        std::lock_guard garde(mises_de_cote().verrou);
        auto& r = mises_de_cote();
        r.garde = fichier;
        r.fichiers.insert(r.fichiers.begin(), std::make_move_iterator(anciennes.begin()),
                          std::make_move_iterator(anciennes.end()));
        borner_mises_de_cote(r.fichiers);
        // The list set aside: what it kept and the notice of its damage are written anew.
        if (endommage) sauvegarde = preparer_sauvegarde(r);
    }
    sauvegarde.faire();
}

std::vector<FichierMisDeCote> prendre_fichiers_mis_de_cote() {
    SauvegardeMisesDeCote sauvegarde;
    std::vector<FichierMisDeCote> pris;
    {
        std::lock_guard garde(mises_de_cote().verrou);
        pris = std::exchange(mises_de_cote().fichiers, {});
        const bool gardees =
            std::any_of(pris.begin(), pris.end(), [](const FichierMisDeCote& f) { return f.laisse.empty(); });
        if (gardees) sauvegarde = preparer_sauvegarde(mises_de_cote());
    }
    sauvegarde.faire();
    return pris;
}

void signaler_mises_de_cote(std::function<void()> signal) {
    auto partage = signal ? std::make_shared<const std::function<void()>>(std::move(signal)) : nullptr;
    std::lock_guard garde(mises_de_cote().verrou);
    mises_de_cote().signal = std::move(partage);
}

}  // namespace tarvenn::coffre
