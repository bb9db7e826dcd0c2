/*
 * Keeps, for each call, the slot of its player and that of its source. `nouvel_appel` records the
 * current defaults and asks for a rotation; the answers then move the two defaults one after the
 * other, and `rotation_finie` lets the next rotation be asked. `fin_appel` tells which slots
 * became free.
 */
#include "moteur/passerelle/emplacements_appels.h"

namespace tarvenn::moteur::passerelle {

bool EmplacementsAppels::tenu(int emplacement) const {
    for (const auto& [id, p] : appels_)
        if (p.sortie == emplacement || p.entree == emplacement) return true;
    return false;
}

int EmplacementsAppels::libre() const {
    // Ends because the calls hold finitely many slots. With both defaults on 1 and a call on 2,
    // the result is 3.
    for (int k = 1;; ++k)
        if (k != sortie_defaut_ && k != entree_defaut_ && !tenu(k)) return k;
}

std::optional<int> EmplacementsAppels::nouvel_appel(const std::string& id) {
    if (appels_.contains(id)) return std::nullopt;
    appels_[id] = {sortie_defaut_, entree_defaut_};
    // A call arriving during a rotation is recorded all the same, but asks for no second one.
    if (rotation_) return std::nullopt;
    return demander_rotation();
}

void EmplacementsAppels::attribuer(const std::string& id, int emplacement) {
    appels_[id] = {emplacement, emplacement};
}

std::vector<std::string> EmplacementsAppels::appels() const {
    std::vector<std::string> ids;
    for (const auto& [id, p] : appels_)
        ids.push_back(id);
    return ids;
}

std::optional<std::pair<int, int>> EmplacementsAppels::prise(const std::string& id) const {
    auto it = appels_.find(id);
    if (it == appels_.end()) return std::nullopt;
    return std::pair{it->second.sortie, it->second.entree};
}

std::vector<int> EmplacementsAppels::fin_appel(const std::string& id) {
    auto it = appels_.find(id);
    if (it == appels_.end()) return {};
    const Prise p = it->second;
    appels_.erase(it);
    std::vector<int> liberes;
    // A call on 2 and 2 gives 2 once; a mixed one on 3 and 2 gives both, unless another call still
    // holds one.
    for (int k : {p.sortie, p.entree})
        if (!tenu(k) && (liberes.empty() || liberes.front() != k)) liberes.push_back(k);
    return liberes;
}

std::expected<EmplacementsAppels::Jonction, std::string> EmplacementsAppels::pour_conference() const {
    if (appels_.size() != 2)
        return std::unexpected(std::string("la conférence demande deux appels en cours"));
    const auto& [id_a, a] = *appels_.begin();
    const auto& [id_b, b] = *std::next(appels_.begin());
    // Refuses a mixed call (player on 2, source on 1) as well as two calls on one slot.
    if (a.sortie != a.entree || b.sortie != b.entree || a.sortie == b.sortie)
        return std::unexpected(std::string(texte_emplacement_partage));
    return Jonction{id_a, a.sortie, id_b, b.sortie};
}

}  // namespace tarvenn::moteur::passerelle
