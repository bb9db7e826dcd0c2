/*
 * Ends suspended waits by key, by cancellation or all at once. Removing an entry under the lock
 * decides who ends it; its completion runs after the lock is released, because the mutex is not
 * recursive.
 */
#include "execution/attentes.h"

#include <vector>

namespace tarvenn::execution::detail {

std::size_t Attentes::achever(const Choix& choix) {
    std::vector<Achevement> finies;
    {
        std::lock_guard verrou(mutex_);
        // `choix` must not call back into a locking method. With keys 5, 5 and 9 and a returned
        // limit of 5, the first two end in arrival order.
        const int64_t limite = choix(en_attente_.size());
        auto fin = en_attente_.begin();
        while (fin != en_attente_.end() && fin->first.first <= limite)
            ++fin;
        for (auto it = en_attente_.begin(); it != fin; ++it)
            finies.push_back(std::move(it->second));
        en_attente_.erase(en_attente_.begin(), fin);
    }
    for (auto& a : finies)
        a(FinAttente::terminee);
    return finies.size();
}

void Attentes::tout_annuler() {
    std::map<Cle, Achevement> toutes;
    {
        std::lock_guard verrou(mutex_);
        toutes.swap(en_attente_);
    }
    for (auto& [cle, a] : toutes)
        a(FinAttente::annulee);
}

void Attentes::annuler(const Cle& cle) {
    Achevement a;
    {
        std::lock_guard verrou(mutex_);
        auto it = en_attente_.find(cle);
        // The wait was already taken by another ending, so nothing is left to call.
        if (it == en_attente_.end()) return;
        a = std::move(it->second);
        en_attente_.erase(it);
    }
    a(FinAttente::annulee);
}

std::size_t Attentes::nombre() const {
    std::lock_guard verrou(mutex_);
    return en_attente_.size();
}

bool Attentes::attendre_nombre(std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock verrou(mutex_);
    // Returns at once when enough already wait; otherwise each new registration wakes this test.
    return changement_.wait_for(verrou, limite, [&] { return en_attente_.size() >= n; });
}

}  // namespace tarvenn::execution::detail
