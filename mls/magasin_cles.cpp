/*
 * Keeps byte-string entries in a sorted map behind a reader-writer lock: lookups share it, changes
 * take it alone. Results are copies, so nothing handed out points into the map once the lock is
 * released. Assignment and restoring both go through `remplacer`, which swaps in a complete new
 * map, while serialising works on a snapshot. The sorted order matters beyond lookup, since prefix
 * listing and the check on restored data both depend on it.
 */
#include "mls/magasin_cles.h"

#include "mls/secret.h"

#include <mutex>

namespace tarvenn::mls {

namespace {

// Leading byte of the serialised store; `restaurer` refuses any other value.
constexpr std::uint8_t version_magasin = 1;

}  // namespace

MagasinCles::MagasinCles(const MagasinCles& autre) {
    std::shared_lock verrou(autre.verrou_);
    entrees_ = autre.entrees_;
}

MagasinCles& MagasinCles::operator=(const MagasinCles& autre) {
    if (this == &autre) return *this;
    // The snapshot releases the other store's lock before `remplacer` takes this one's. Two locks
    // are never held together, so a = b and b = a on two threads cannot deadlock.
    auto copie = autre.instantane();
    remplacer(std::move(copie));
    return *this;
}

std::optional<Octets> MagasinCles::lire(Vue cle) const {
    std::shared_lock verrou(verrou_);
    const auto it = entrees_.find(Octets(cle.begin(), cle.end()));
    if (it == entrees_.end()) return std::nullopt;
    return it->second;
}

void MagasinCles::ecrire(Vue cle, Vue valeur) {
    std::unique_lock verrou(verrou_);
    entrees_[Octets(cle.begin(), cle.end())] = Octets(valeur.begin(), valeur.end());
}

void MagasinCles::effacer(Vue cle) {
    std::unique_lock verrou(verrou_);
    const auto it = entrees_.find(Octets(cle.begin(), cle.end()));
    if (it == entrees_.end()) return;
    // Wiped before the erase, which frees the buffer and invalidates the iterator.
    effacer_secret(it->second);
    entrees_.erase(it);
}

bool MagasinCles::contient(Vue cle) const {
    std::shared_lock verrou(verrou_);
    return entrees_.contains(Octets(cle.begin(), cle.end()));
}

std::vector<Octets> MagasinCles::cles(Vue prefixe) const {
    std::shared_lock verrou(verrou_);
    std::vector<Octets> resultat;
    // Keys sharing a prefix are adjacent in sorted order. With "grp/a", "kp/1", "kp/2" and
    // "pend/x", the prefix "kp/" starts at "kp/1" and stops at "pend/x". An empty prefix lists
    // every key.
    for (auto it = entrees_.lower_bound(Octets(prefixe.begin(), prefixe.end())); it != entrees_.end(); ++it) {
        // The size test comes first, as std::equal would read past the end of a shorter key.
        if (it->first.size() < prefixe.size() ||
            !std::equal(prefixe.begin(), prefixe.end(), it->first.begin()))
            break;
        resultat.push_back(it->first);
    }
    return resultat;
}

std::vector<MagasinCles::Entree> MagasinCles::instantane() const {
    std::shared_lock verrou(verrou_);
    return {entrees_.begin(), entrees_.end()};
}

void MagasinCles::remplacer(std::vector<Entree> entrees) {
    std::map<Octets, Octets> nouvelles;
    for (auto& [cle, valeur] : entrees) {
        // For a new key `place` is empty; for a repeated one it holds the earlier value, wiped
        // here so that the last one wins.
        Octets& place = nouvelles[std::move(cle)];
        effacer_secret(place);
        place = std::move(valeur);
    }
    std::unique_lock verrou(verrou_);
    // The state replaced holds private keys and epoch secrets: wiped before it is freed.
    for (auto& [cle, valeur] : entrees_)
        effacer_secret(valeur);
    // `nouvelles` now owns the wiped entries. Declared before the lock, it is destroyed after it,
    // so freeing them does not hold up readers.
    entrees_.swap(nouvelles);
}

Resultat<Octets> MagasinCles::serialiser() const {
    const auto entrees = instantane();
    Ecrivain e;
    e.u8(version_magasin);
    e.vecteur([&](Ecrivain& v) {
        for (const auto& [cle, valeur] : entrees) {
            v.opaque(cle);
            v.opaque(valeur);
        }
    });
    if (!e.ok()) return std::unexpected(Erreur::TropLong);
    return e.prendre();
}

Resultat<MagasinCles> MagasinCles::restaurer(Vue octets) {
    Lecteur l(octets);
    // Empty input also fails the comparison, so ok() separates a missing byte from an unknown
    // version.
    if (l.u8() != version_magasin) return std::unexpected(l.ok() ? Erreur::NonPrisEnCharge : Erreur::Tronque);
    std::vector<Entree> entrees;
    Lecteur corps = l.ouvrir();
    while (corps.ok() && corps.reste() > 0) {
        Octets cle = corps.opaque();
        Octets valeur = corps.opaque();
        // Written in strictly increasing order: a repeated or unordered key means damage.
        if (corps.ok() && !entrees.empty() && !(entrees.back().first < cle)) corps.echouer(Erreur::Encodage);
        entrees.emplace_back(std::move(cle), std::move(valeur));
    }
    l.fermer(corps);
    if (!l.ok()) return std::unexpected(*l.erreur());
    if (l.reste() != 0) return std::unexpected(Erreur::OctetsEnTrop);
    MagasinCles magasin;
    magasin.remplacer(std::move(entrees));
    return magasin;
}

// Joins the parts with no separator or length, so the prefix must bring its own delimiter, as
// "kp/" does, for `cles` to tell families apart.
Octets cle_magasin(std::string_view prefixe, Vue suite) {
    Octets cle(prefixe.begin(), prefixe.end());
    cle.insert(cle.end(), suite.begin(), suite.end());
    return cle;
}

}  // namespace tarvenn::mls
