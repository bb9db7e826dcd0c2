#include "e2e/historique_scelle_e2e.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "coffre/ecriture_atomique.h"
#include "coffre/fichiers_illisibles.h"
#include "coffre/fichiers_locaux.h"
#include "coffre/fichiers_mis_de_cote.h"
#include "coffre/verrou_dossier.h"
#include "commun/erreur_systeme.h"
#include "commun/json_analyse.h"
#include "e2e/fichiers_e2e.h"
#include "e2e/journal_e2e.h"
#include "journal/journal.h"

namespace tarvenn::e2e {

namespace {

constexpr std::string_view cible_journal_historique = "tarvenn_phone_lib::e2e";
// Far above any message; a larger length can only be damage.
constexpr std::uint32_t taille_max_enregistrement_historique = 16u << 20;
constexpr std::size_t taille_position_historique = 8;

std::string texte_echec_historique(int code) {
    return "historique e2e : " + commun::mots_erreur_systeme(code);
}

// The exclusive lock of the folder's journal, released with the object.
std::expected<coffre::VerrouFichier, std::string> verrouiller_historique(
    const std::filesystem::path& dossier) {
    auto verrou = coffre::verrouiller_fichier(dossier / fichier_verrou_historique, true);
    if (!verrou) return std::unexpected(texte_echec_historique(verrou.error()));
    return std::move(*verrou);
}

std::string nom_historique_nouveau() {
    std::uint8_t octets[8]{};
    (void)RAND_bytes(octets, sizeof octets);  // a clash only fails the exclusive creation
    constexpr char hex[] = "0123456789abcdef";
    std::string nom = "historique-";
    for (std::uint8_t o : octets) {
        nom += hex[o >> 4];
        nom += hex[o & 0xF];
    }
    return nom + ".bin";
}

void ajouter_enregistrement_historique(std::vector<std::uint8_t>& sortie, const CleScellement& cle,
                                       std::uint64_t position, const MessageLocal& message) {
    const std::string json =
        json_message_journal(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::vector<std::uint8_t> clair(taille_position_historique + json.size());
    for (std::size_t i = 0; i < taille_position_historique; ++i)
        clair[i] = static_cast<std::uint8_t>(position >> (8 * (taille_position_historique - 1 - i)));
    std::copy(json.begin(), json.end(), clair.begin() + taille_position_historique);
    const auto scelle = sceller_fichier(cle, clair);
    const auto n = static_cast<std::uint32_t>(scelle.size());
    for (int decalage : {24, 16, 8, 0})
        sortie.push_back(static_cast<std::uint8_t>(n >> decalage));
    sortie.insert(sortie.end(), scelle.begin(), scelle.end());
}

struct LectureHistorique {
    std::vector<MessageLocal> messages;
    std::uint64_t taille = 0;  // bytes of the whole records read
};

// The records of `octets` in order, at most `nombre`, up to the first one that is cut short, does not open,
// is out of place or does not hold a message.
LectureHistorique lire_enregistrements_historique(std::span<const std::uint8_t> octets,
                                                  const CleScellement& cle, std::uint64_t nombre) {
    LectureHistorique lu;
    std::size_t position = 0;
    const commun::ContexteLecture contexte;
    while (lu.messages.size() < nombre && octets.size() - position >= 4) {
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < 4; ++i)
            n = (n << 8) | octets[position + i];
        if (n > taille_max_enregistrement_historique || n > octets.size() - position - 4) break;
        auto clair = ouvrir_fichier_scelle(cle, octets.subspan(position + 4, n));
        if (!clair || clair->size() < taille_position_historique) break;
        std::uint64_t rang = 0;
        for (std::size_t i = 0; i < taille_position_historique; ++i)
            rang = (rang << 8) | (*clair)[i];
        if (rang != lu.messages.size()) break;
        const std::string_view json(reinterpret_cast<const char*>(clair->data()) + taille_position_historique,
                                    clair->size() - taille_position_historique);
        auto valeur = commun::analyser_json_strict(json);
        MessageLocal message;
        if (!valeur || !lire_json(*valeur, message, contexte)) break;
        if (valeur->is_object())
            if (auto r = valeur->find("rang");
                r != valeur->end() && r->is_string() && lire_rang(r->get_ref<const std::string&>()))
                message.rang = r->get<std::string>();
        lu.messages.push_back(std::move(message));
        position += 4 + n;
    }
    lu.taille = position;
    return lu;
}

int ecrire_tout_historique(int fd, std::span<const std::uint8_t> octets, off_t depart) {
    std::size_t fait = 0;
    while (fait < octets.size()) {
        const ssize_t n =
            ::pwrite(fd, octets.data() + fait, octets.size() - fait, depart + static_cast<off_t>(fait));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        fait += static_cast<std::size_t>(n);
    }
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

int vider_dossier_historique(const std::filesystem::path& dossier) {
    const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int code = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) code = errno;
    ::close(fd);
    return code;
}

// Appends the messages after `repere.nombre` to the journal it names, when that file is exactly as long as
// covered. The new mark, or none when the journal must be written anew; a failed write is an error.
std::expected<std::optional<RepereHistorique>, std::string> prolonger_historique(
    const std::filesystem::path& dossier, const RepereHistorique& repere,
    const std::vector<MessageLocal>& historique) {
    // Without blocking on a FIFO put in its place; only a regular file is appended to.
    const int fd = ::open((dossier / repere.fichier).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENXIO) return std::nullopt;
        return std::unexpected(texte_echec_historique(errno));
    }
    struct stat etat {};
    if (::fstat(fd, &etat) != 0 || !S_ISREG(etat.st_mode) ||
        static_cast<std::uint64_t>(etat.st_size) != repere.taille) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> octets;
    for (std::uint64_t i = repere.nombre; i < historique.size(); ++i)
        ajouter_enregistrement_historique(octets, repere.cle, i, historique[i]);
    const int code =
        octets.empty() ? 0 : ecrire_tout_historique(fd, octets, static_cast<off_t>(repere.taille));
    ::close(fd);
    if (code != 0) {
        // The covered length is what counts; the bytes written past it are cut off here when possible, and
        // are never read otherwise.
        if (const int f = ::open((dossier / repere.fichier).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
            f >= 0) {
            (void)::ftruncate(f, static_cast<off_t>(repere.taille));
            ::close(f);
        }
        return std::unexpected(texte_echec_historique(code));
    }
    RepereHistorique suite = repere;
    suite.nombre = historique.size();
    suite.taille += octets.size();
    return suite;
}

// The whole history in a new journal under a new key.
std::expected<RepereHistorique, std::string> ecrire_historique_neuf(
    const std::filesystem::path& dossier, const std::vector<MessageLocal>& historique) {
    RepereHistorique repere;
    if (RAND_bytes(repere.cle.data(), static_cast<int>(repere.cle.size())) != 1)
        return std::unexpected(std::string("tirage aléatoire impossible"));
    int fd = -1;
    for (int essai = 0; essai < 8 && fd < 0; ++essai) {
        repere.fichier = nom_historique_nouveau();
        fd = ::open((dossier / repere.fichier).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0600);
        if (fd < 0 && errno != EEXIST) return std::unexpected(texte_echec_historique(errno));
    }
    if (fd < 0) return std::unexpected(texte_echec_historique(EEXIST));
    std::vector<std::uint8_t> octets;
    for (std::uint64_t i = 0; i < historique.size(); ++i)
        ajouter_enregistrement_historique(octets, repere.cle, i, historique[i]);
    int code = ecrire_tout_historique(fd, octets, 0);
    ::close(fd);
    if (code == 0) code = vider_dossier_historique(dossier);
    if (code != 0) {
        ::unlink((dossier / repere.fichier).c_str());
        return std::unexpected(texte_echec_historique(code));
    }
    repere.nombre = historique.size();
    repere.taille = octets.size();
    return repere;
}

// Removes the journal files of the folder other than `garde` (none: all of them, the local erase). A save
// leaves a journal that did not read where it lies (coffre/fichiers_illisibles.h): the messages it holds were
// never seen; the erase, whose point is to forget, removes it too.
std::expected<void, std::string> retirer_autres_historiques(const std::filesystem::path& dossier,
                                                            std::string_view garde) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dossier, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return {};
        return std::unexpected(texte_echec_historique(ec.value()));
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string nom = it->path().filename().string();
        if (nom == garde || !nom_journal_historique_valide(nom)) continue;
        if (!garde.empty() && !coffre::remplacement_permis(it->path())) continue;
        if (::unlink(it->path().c_str()) != 0 && errno != ENOENT)
            return std::unexpected(texte_echec_historique(errno));
    }
    if (ec) return std::unexpected(texte_echec_historique(ec.value()));
    return {};
}

// The messages after the damage are gone, but the cursors saved with the state are past the entries that
// produced them: each conversation's cursor goes back to the last entry whose message the journal still
// holds (without one, to where this device started reading the conversation), and the entries up to where it
// was are marked as applied before, so that the messages of others are fetched and read again and nothing
// else is applied twice. This device's own sends carry no position: those the journal still holds after its
// last held position are counted, so that their echoes, which come first after it, are passed over, and every
// later message of this device, before or after the old cursor, stands as lost. A conversation whose last
// message of another device was stored without its position (before positions were kept), or that has
// neither a message nor a known start, keeps its cursor: where its loss starts cannot be told.
void ramener_curseurs(EspacePersonnel& espace) {
    struct Dernier {
        std::uint64_t position = 0;
        bool lu = false;             // a message read from the log is held, at `position` at most
        bool sans_position = false;  // the last message of another device has no position
        std::uint64_t propres = 0;   // own messages without a position after the one at `position`
    };
    std::map<std::string, Dernier> derniers;
    for (const auto& m : espace.historique) {
        auto& d = derniers[m.conversation_id];
        if (const auto position = m.rang ? lire_rang(*m.rang) : std::nullopt) {
            if (!d.lu || *position >= d.position) {
                d.position = *position;
                d.propres = 0;
            }
            d.lu = true;
            d.sans_position = false;
        } else if (m.appareil_id != espace.client.appareil_id) {
            d.sans_position = true;
        } else {
            ++d.propres;
        }
    }
    for (auto& [conversation, curseur] : espace.curseurs) {
        const auto avant = lire_rang(curseur);
        const Dernier d = derniers.contains(conversation) ? derniers.at(conversation) : Dernier{};
        if (!avant || d.sans_position) continue;
        // Never before where this device started reading: the entries before it joined never were its to
        // read. Without a message or a known start (joined before starts were kept), where to read again from
        // cannot be told.
        std::uint64_t retour = d.position;
        bool connu = d.lu;
        if (const auto debut = espace.debuts.find(conversation); debut != espace.debuts.end())
            if (const auto p = lire_rang(debut->second)) {
                retour = connu ? std::max(retour, *p) : *p;
                connu = true;
            }
        if (!connu) continue;
        auto& reprise = espace.reprises[conversation];
        if (!deja_applique(reprise, curseur)) reprise = curseur;
        espace.propres_gardes[conversation] = d.propres;
        if (retour < *avant) curseur = std::to_string(retour);
    }
}

// A state that opens with neither key can never open again: it is kept aside
// with the journals it may name (their keys are in it), so that the next opening of the space starts anew
// without a save removing them. True when the state was moved.
bool mettre_etat_de_cote(const std::filesystem::path& dossier) {
    if (!coffre::mettre_de_cote(dossier / fichier_etat)) return false;
    std::error_code ec;
    std::vector<std::filesystem::path> journaux;
    for (std::filesystem::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec))
        if (nom_journal_historique_valide(it->path().filename().string())) journaux.push_back(it->path());
    for (const auto& j : journaux)
        coffre::mettre_de_cote(j);
    return true;
}

}  // namespace

std::expected<void, std::string> ecrire_espace_scelle(const std::filesystem::path& dossier, Coffre& coffre,
                                                      EspacePersonnel& espace,
                                                      const EcritureEtatE2e& ecrire_etat) {
    if (auto r = coffre::creer_dossiers_manquants(dossier); !r) return r;
    auto verrou = verrouiller_historique(dossier);
    if (!verrou) return std::unexpected(std::move(verrou.error()));
    const auto& historique = espace.historique;

    // The journal this space was read from did not read since: neither appended to nor replaced.
    if (const auto& r = espace.repere_historique)
        if (auto permis = coffre::remplacement_permis(dossier / r->fichier); !permis)
            return std::unexpected(std::move(permis.error()));
    // Only grown since the last save: the history still ends the journal's part with its last message.
    std::optional<RepereHistorique> repere;
    if (const auto& r = espace.repere_historique;
        r && r->nombre <= historique.size() &&
        (r->nombre == 0 || (espace.dernier_historique_scelle &&
                            *espace.dernier_historique_scelle == historique[r->nombre - 1]))) {
        auto prolonge = prolonger_historique(dossier, *r, historique);
        if (!prolonge) return std::unexpected(std::move(prolonge.error()));
        repere = std::move(*prolonge);
    }
    if (!repere) {
        auto ecrit = ecrire_historique_neuf(dossier, historique);
        if (!ecrit) return std::unexpected(std::move(ecrit.error()));
        repere = std::move(*ecrit);
    }

    // The journal now holds these records, whatever becomes of the state: a state write that fails (even
    // after its rename) is followed by appends to this journal, which covers both states.
    espace.repere_historique = *repere;
    if (historique.empty())
        espace.dernier_historique_scelle.reset();
    else
        espace.dernier_historique_scelle = historique.back();

    const mls::TexteSecret document = json_persiste_espace_journalise(espace, *repere);
    auto ecrit =
        ecrire_etat ? ecrire_etat(*document) : sceller_fichier_e2e(dossier, coffre, *document, fichier_etat);
    if (!ecrit) return ecrit;
    // Journals the state on disk no longer names (a few names to look at). The save is done: one left
    // behind is logged and goes at a later save.
    if (auto retrait = retirer_autres_historiques(dossier, repere->fichier); !retrait)
        journal(cible_journal_historique)->warn("{}", retrait.error());
    return {};
}

std::expected<EspacePersonnel, std::string> charger_espace_scelle(const std::filesystem::path& dossier,
                                                                  Coffre& coffre) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dossier, ec)) return std::unexpected(texte_espace_non_ouvert);
    auto verrou = verrouiller_historique(dossier);
    if (!verrou) return std::unexpected(std::move(verrou.error()));
    auto clair = charger_fichier_e2e(dossier, coffre, fichier_etat);
    if (!clair && clair.error().genre == EchecFichierE2e::illisible) {
        // Damaged: the keys are there and neither opens it. Without any key (a vault item missing, which a
        // vault not yet opened may look like) the file stays where it is. A copy is told to the window with
        // where it lies; the space is then as on a device never linked.
        const auto cles = charger_cles_e2e(coffre);
        if (cles && (cles->courant || cles->precedent) && mettre_etat_de_cote(dossier))
            return std::unexpected(texte_espace_non_ouvert);
        return std::unexpected(texte_etat_illisible);
    }
    if (!clair)
        return std::unexpected(clair.error().genre == EchecFichierE2e::absent
                                   ? std::string(texte_espace_non_ouvert)
                                   : std::move(clair.error().texte));
    auto espace = lire_persiste(*clair, ConnexionE2e{});
    chiffrement::effacer_secret(*clair);
    if (!espace) return std::unexpected(chiffrement::afficher_erreur_chiffrement(espace.error()));
    if (!espace->repere_historique) return std::move(*espace);  // a history still inline, or none yet

    auto& repere = *espace->repere_historique;
    auto contenu = coffre::charger_fichier_entier(dossier / repere.fichier);
    // A journal that is there and does not read (its rights, a failing disk) is not a damaged one: its
    // messages may all be whole. The space stays unread, so that nothing is saved over it, and reads whole
    // once the journal does (the file is left in place and told, coffre/fichiers_illisibles.h).
    if (!contenu && contenu.error().genre != coffre::EchecLecture::absent)
        return std::unexpected(contenu.error().code ? texte_echec_historique(contenu.error().code)
                                                    : "historique e2e : " + contenu.error().texte);
    LectureHistorique lu;
    if (contenu) {
        const auto couvert = std::span<const std::uint8_t>(*contenu).first(
            static_cast<std::size_t>(std::min<std::uint64_t>(repere.taille, contenu->size())));
        lu = lire_enregistrements_historique(couvert, repere.cle, repere.nombre);
    }
    const bool abime = lu.messages.size() != repere.nombre;
    if (abime) {
        journal(cible_journal_historique)
            ->warn("historique e2e : {} messages enregistrés illisibles ignorés, conversations relues",
                   repere.nombre - lu.messages.size());
        // The damaged journal is kept aside as it is, and told; the next save writes a new one.
        if (contenu) coffre::mettre_de_cote(dossier / repere.fichier, repere.nombre - lu.messages.size());
    }
    espace->historique = std::move(lu.messages);
    if (abime) ramener_curseurs(*espace);
    // What was read is all the journal holds for this space; a file longer than that gets written anew.
    repere.nombre = espace->historique.size();
    repere.taille = lu.taille;
    if (!espace->historique.empty()) espace->dernier_historique_scelle = espace->historique.back();
    return std::move(*espace);
}

std::expected<void, std::string> effacer_historique_scelle(const std::filesystem::path& dossier) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dossier, ec)) return {};
    auto verrou = verrouiller_historique(dossier);
    if (!verrou) return std::unexpected(std::move(verrou.error()));
    return retirer_autres_historiques(dossier, {});
}

}  // namespace tarvenn::e2e
