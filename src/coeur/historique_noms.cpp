// The call history and the caller-name cache.
#include "coeur/historique_noms.h"
#include "coeur/acces_coeur.h"

#include <algorithm>
#include <asio/post.hpp>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <set>

#include "coeur/numero.h"
#include "coffre/echecs_sauvegarde.h"
#include "commun/texte.h"
#include "execution/runtime.h"
#include "reglages/ecriture_listes.h"

namespace tarvenn::coeur {
namespace {

constexpr std::string_view cible_journal_historique = "tarvenn_phone_lib::coeur";

// Both hand their content to the core's writer, which logs a failure: call them under the lock that guards
// the lines or the cache (the history's save starts when its departure is let go, after that lock).
coffre::EcrivainDiffere::Depart ecrire_historique(Coeur& c, const EtatCoeur& e,
                                                  coffre::EcrivainDiffere::Fin fin = {}) {
    return ecrire_historique_differe(c, e, std::move(fin));
}

void ecrire_cache(Coeur& c, const CacheNoms& cache, coffre::EcrivainDiffere::Fin fin = {}) {
    ecrire_scelle(
        c, c.fichier_noms, [copie = cache.entrees] { return json_cache_noms(copie); }, std::move(fin));
}

// The buffers a save of the history is formulated and sealed in (half a megabyte each for 2,000 lines) come
// back here once the file is written, so that the next save, at the next call's end, writes into them
// instead of allocating them again.
template <class Tampon>
class Reserve {
  public:
    Tampon prendre() {
        std::lock_guard garde(verrou_);
        if (libres_.empty()) return {};
        auto tampon = std::move(libres_.back());
        libres_.pop_back();
        return tampon;
    }
    void rendre(Tampon tampon) {
        std::lock_guard garde(verrou_);
        // Two saves at once at most, in practice: a few spares are enough.
        if (libres_.size() < 2) libres_.push_back(std::move(tampon));
    }

  private:
    std::mutex verrou_;
    std::vector<Tampon> libres_;
};

Reserve<std::string> textes_historique;
Reserve<std::vector<std::uint8_t>> octets_historique;

// A save of the history that failed: its lines stay in memory, to be written again by the supervision's
// tick. The user is told once, when no command answers the failure, until a later save is written.
void noter_historique_refuse(Coeur& c, uint64_t revision, const std::string& echec, bool repondu) {
    bool dire = false;
    {
        auto refuse = c.historique_refuse.verrouiller();
        refuse->revision = std::max(refuse->revision, revision);
        refuse->essai_le = c.maintenant();
        dire = !repondu && !refuse->dit;
        if (dire) refuse->dit = true;
    }
    if (!dire || !c.hote) return;
    auto texte = fmt::format("{}{}", texte_historique_refuse, echec);
    // This may run in the changer's thread, under the state lock: the host is reached off it.
    if (c.runtime)
        asio::post(c.runtime->pool_bloquant(),
                   [coeur = c.shared_from_this(), texte] { coeur->hote->diffuser_message(texte); });
    else
        c.hote->diffuser_message(texte);
}

int64_t secondes_unix(const Coeur& c) {
    return c.maintenant() / 1000;
}

// Whether the line misses its name or its card and has a number to find them by.
bool a_completer(const LigneHistorique& ligne) {
    return !(ligne.nom && ligne.fiche) && ligne.numero;
}

}  // namespace

void limiter_historique(LignesHistorique& lignes) {
    if (lignes.size() > historique_max) lignes.resize(historique_max);
}

LigneHistorique ligne_appel_manque(std::string id, std::optional<std::string> numero,
                                   std::optional<std::string> nom, std::string debut, bool video) {
    LigneHistorique l;
    l.id = std::move(id);
    l.sens = Sens::entrant;
    l.numero = std::move(numero);
    l.nom = std::move(nom);
    l.debut = std::move(debut);
    l.duree_secondes = 0;
    l.issue = IssueAppel::non_repondu;
    l.manque = true;
    l.vu = false;
    l.enregistrement = EtatEnregistrement::aucun;
    l.note = false;
    l.video = video;
    return l;
}

std::expected<void, std::string> ecrire_historique_scelle(const FichierScelle& fichier,
                                                          const LignesHistorique::Lignes& lignes) {
    return fichier.ecrire(json_historique(lignes));
}

coffre::EcrivainDiffere::Depart ecrire_historique_differe(Coeur& c, const EtatCoeur& e,
                                                          coffre::EcrivainDiffere::Fin fin) {
    if (!c.fichier_historique) return {};
    // What the snapshot shows once this save has ended; the missed calls are counted off the lock.
    auto ecrit =
        std::make_shared<Coeur::HistoriqueEcrit>(Coeur::HistoriqueEcrit{e.revision_historique, 0, nullptr});
    // Under the lock: the rank and a pointer to the current lines; the formulation comes after it.
    return c.ecrivain.preparer(
        coffre::reserver_rang_ecriture(c.fichier_historique->chemin),
        [cle = fichier_scelle(c, c.fichier_historique)->cle, lignes = e.historique.partager(),
         ecrit]() mutable {
            // The view keeps a copy of its own, made here, off the lock, and the core's lines are let go at
            // once: the next change, under the lock, then makes them in place instead of copying all of them.
            auto vue = std::make_shared<const LignesHistorique::Lignes>(*lignes);
            lignes.reset();
            ecrit->manques_non_vus = compter_manques_non_vus(*vue);
            auto texte = textes_historique.prendre();
            json_historique(*vue, texte);
            ecrit->lignes = std::move(vue);
            auto octets = octets_historique.prendre();
            sceller_fichier_dans(
                cle, std::span(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size()), octets);
            textes_historique.rendre(std::move(texte));
            return octets;
        },
        [faible = c.weak_from_this(), ecrit, repondu = static_cast<bool>(fin),
         fin = coffre::fin_ou_noter(cible_journal_historique, c.fichier_historique->chemin, std::move(fin))](
            std::expected<void, std::string> r) mutable {
            const bool ecrite = r.has_value();
            const std::string echec = ecrite ? std::string() : r.error();
            if (fin) fin(std::move(r));
            auto coeur = faible.lock();
            if (!coeur) return;
            // The view follows the file: a failed save leaves it on the last lines that reached the disk.
            if (!ecrite) {
                noter_historique_refuse(*coeur, ecrit->revision, echec, repondu);
                return;
            }
            {
                auto refuse = coeur->historique_refuse.verrouiller();
                if (refuse->revision != 0 && refuse->revision <= ecrit->revision) *refuse = {};
            }
            {
                auto montre = coeur->historique_ecrit.verrouiller();
                // Saves end in any order: an older one never takes the view back.
                if (ecrit->revision < montre->revision) return;
                *montre = *ecrit;
            }
            // This may run in the changer's thread, under the state lock (a write done at once): the
            // publication goes through the blocking pool; without a runtime, the changer publishes.
            if (coeur->runtime)
                asio::post(coeur->runtime->pool_bloquant(), [coeur] { publier_etat(*coeur); });
        },
        [](std::vector<std::uint8_t> octets) { octets_historique.rendre(std::move(octets)); });
}

void reessayer_historique(Coeur& c) {
    {
        auto refuse = c.historique_refuse.verrouiller();
        if (refuse->revision == 0 || c.maintenant() - refuse->essai_le < historique_nouvel_essai_ms) return;
        refuse->essai_le = c.maintenant();
    }
    coffre::EcrivainDiffere::Depart sauvegarde;
    {
        auto etat = etat_coeur(c).verrouiller();
        sauvegarde = ecrire_historique_differe(c, *etat);
    }
    sauvegarde.lancer();
}

void attendre_historique_ecrit(Coeur& c) {
    c.ecrivain.vider();
}

std::expected<void, std::string> ecrire_cache_noms(const FichierScelle& fichier, const CacheNoms& cache) {
    return fichier.ecrire(json_cache_noms(cache.entrees));
}

std::optional<std::string> nom_en_cache(const CacheNoms& cache, std::string_view numero) {
    auto it = cache.entrees.find(std::string(numero));
    if (it == cache.entrees.end()) return std::nullopt;
    return it->second.nom;
}

std::optional<std::string> fiche_en_cache(const CacheNoms& cache, std::string_view numero) {
    auto it = cache.entrees.find(std::string(numero));
    if (it == cache.entrees.end()) return std::nullopt;
    return it->second.fiche;
}

bool completer_ligne_historique(const CacheNoms& cache, LigneHistorique& ligne, std::string_view indicatif) {
    if (!a_completer(ligne)) return false;
    auto n = normaliser_numero(*ligne.numero, indicatif);
    if (!n) return false;
    bool change = false;
    if (!ligne.nom)
        if (auto nom = nom_en_cache(cache, *n)) {
            ligne.nom = std::move(nom);
            change = true;
        }
    if (!ligne.fiche)
        if (auto fiche = fiche_en_cache(cache, *n)) {
            ligne.fiche = std::move(fiche);
            change = true;
        }
    return change;
}

bool completer_noms_historique(const CacheNoms& cache, LignesHistorique::Lignes& lignes,
                               std::string_view indicatif) {
    if (cache.entrees.empty()) return false;
    bool change = false;
    for (auto& l : lignes)
        change = completer_ligne_historique(cache, l, indicatif) || change;
    return change;
}

void ServicesCoeur::completer_noms_historique(LigneHistorique& ligne, const CacheNoms& cache,
                                              std::string_view indicatif) {
    completer_ligne_historique(cache, ligne, indicatif);
}

void ServicesCoeur::identifier_numeros(Coeur& c, std::vector<std::string>) {
    c.recherche_noms_en_cours = false;
}

std::expected<void, std::string> ServicesCoeur::vider_notes_locales(Coeur& c) {
    if (!c.fichier_notes) return {};
    auto r = fichier_scelle(c, c.fichier_notes)->ecrire(std::string_view("[]"));
    coffre::noter_sauvegarde(cible_journal_historique, c.fichier_notes->chemin.filename().string(), r);
    return r;
}

bool memoriser_noms(Coeur& c, std::string_view numero, std::string_view nom,
                    const std::optional<std::string>& fiche) {
    CacheNoms copie;
    {
        auto cache = c.cache_noms.verrouiller();
        const auto t = secondes_unix(c);
        const std::string n(commun::rogner(nom));
        const std::string cle(numero);
        bool change = false;
        if (!cle.empty() && !n.empty()) {
            auto it = cache->entrees.find(cle);
            change = it == cache->entrees.end() || it->second.nom != n;
            std::optional<std::string> fiche_avant;
            if (it != cache->entrees.end()) fiche_avant = it->second.fiche;
            cache->entrees[cle] = EntreeNom{n, t, fiche_avant};
            if (cache->entrees.size() > cache_noms_max) {
                auto plus_ancien =
                    std::min_element(cache->entrees.begin(), cache->entrees.end(),
                                     [](const auto& a, const auto& b) { return a.second.vu < b.second.vu; });
                cache->entrees.erase(plus_ancien);
            }
        }
        if (fiche && !commun::rogner(*fiche).empty())
            if (auto it = cache->entrees.find(cle); it != cache->entrees.end() && it->second.fiche != fiche) {
                it->second.fiche = fiche;
                change = true;
            }
        if (change) ecrire_cache(c, *cache);
        copie = *cache;
    }
    coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
    auto e = etat_coeur(c).verrouiller();
    if (!completer_noms_historique(copie, e->historique.modifier(), e->reglages.indicatif)) return false;
    ++e->revision_historique;
    sauvegarde = ecrire_historique(c, *e);
    return true;
}

commun::Json historique(Coeur& c) {
    // The lines are shared, not copied: a change of the history under the lock replaces them.
    std::shared_ptr<const LignesHistorique::Lignes> lignes;
    std::string indicatif;
    uint64_t revision = 0;
    {
        auto e = etat_coeur(c).verrouiller();
        lignes = e->historique.partager();
        revision = e->revision_historique;
        indicatif = e->reglages.indicatif;
    }
    // With a file, a change not yet on disk (a save under way or refused) is not shown: the lines of the
    // last save written, which the snapshot counts.
    if (c.fichier_historique) {
        const auto ecrit = *c.historique_ecrit.verrouiller();
        if (ecrit.revision != revision && ecrit.lignes) lignes = ecrit.lignes;
    }
    // Only the lines the cache completes are copied, by their place.
    std::vector<std::pair<std::size_t, LigneHistorique>> completees;
    {
        auto cache = c.cache_noms.verrouiller();
        if (!cache->entrees.empty())
            for (std::size_t i = 0; i < lignes->size(); ++i) {
                const auto& l = (*lignes)[i];
                if (!a_completer(l)) continue;
                auto copie = l;
                if (completer_ligne_historique(*cache, copie, indicatif))
                    completees.emplace_back(i, std::move(copie));
            }
    }
    auto sortie = commun::Json::array();
    auto suivante = completees.begin();
    for (std::size_t i = 0; i < lignes->size(); ++i) {
        const bool completee = suivante != completees.end() && suivante->first == i;
        sortie.push_back(json_ligne_historique(completee ? suivante->second : (*lignes)[i]));
        if (completee) ++suivante;
    }
    return sortie;
}

commun::Json noms_numeros(Coeur& c, const std::vector<std::string>& numeros) {
    std::string indicatif;
    {
        auto e = etat_coeur(c).verrouiller();
        indicatif = e->reglages.indicatif;
    }
    auto sortie = commun::Json::object();
    std::vector<std::string> inconnus;
    {
        auto cache = c.cache_noms.verrouiller();
        const auto n_max = std::min(numeros.size(), noms_numeros_max);
        for (std::size_t i = 0; i < n_max; ++i) {
            auto n = normaliser_numero(numeros[i], indicatif);
            if (!n) continue;
            auto it = cache->entrees.find(*n);
            if (it == cache->entrees.end()) {
                inconnus.push_back(*n);
                continue;
            }
            commun::Json entree = {{"nom", it->second.nom}};
            if (it->second.fiche) entree["fiche"] = *it->second.fiche;
            sortie[numeros[i]] = std::move(entree);
        }
    }
    if (inconnus.empty()) return sortie;
    if (!c.ports().relais()) return sortie;
    const auto t = secondes_unix(c);
    std::vector<std::string> gardes;
    {
        auto recherches = c.recherches_noms.verrouiller();
        std::set<std::string> vus;
        for (const auto& n : inconnus) {
            if (gardes.size() >= recherches_par_lot) break;
            if (!vus.insert(n).second) continue;
            auto it = recherches->find(n);
            if (it == recherches->end() || t - it->second > recherche_delai_s) gardes.push_back(n);
        }
    }
    if (!gardes.empty() && !c.recherche_noms_en_cours.exchange(true))
        c.services->identifier_numeros(c, std::move(gardes));
    return sortie;
}

std::expected<void, std::string> marquer_manques_vus(Coeur& c) {
    coffre::SuiviSauvegardes sauvegardes(cible_journal_historique);
    coffre::EcrivainDiffere::Depart sauvegarde;
    modifier_et_publier(c, [&](EtatCoeur& e) {
        for (auto& l : e.historique)
            l.vu = true;
        ++e.revision_historique;
        sauvegarde = ecrire_historique(c, e, sauvegardes.fin());
    });
    sauvegarde.lancer();
    c.hote->retirer_notifications();
    // The lines stay seen in memory whatever the disk says: the next save of the history brings them along.
    return sauvegardes.attendre(c.ecrivain);
}

std::expected<void, std::string> vider_historique_local(Coeur& c) {
    coffre::SuiviSauvegardes sauvegardes(cible_journal_historique);
    {
        coffre::EcrivainDiffere::Depart sauvegarde;  // let go after the lock below
        auto e = etat_coeur(c).verrouiller();
        e->historique.clear();
        ++e->revision_historique;
        sauvegarde = ecrire_historique(c, *e, sauvegardes.fin());
    }
    auto notes = c.services->vider_notes_locales(c);
    modifier_et_publier(c, c.cache_noms, [&](CacheNoms& cache) {
        cache = CacheNoms{};
        ecrire_cache(c, cache, sauvegardes.fin());
    });
    // The lists stay empty in memory whatever the disk says: the next save of each brings its file along.
    auto fichiers = sauvegardes.attendre(c.ecrivain);
    if (!notes) return notes;
    return fichiers;
}

}  // namespace tarvenn::coeur
