// Counts the snapshots a core builds: every publication, whether the window is sent it or not (it is sent only
// a snapshot that differs from the last one). For tests whose signal is that a publication happened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "coeur/coeur.h"

namespace tarvenn::coeur {

class CompteurInstantanes {
  public:
    CompteurInstantanes() = default;
    explicit CompteurInstantanes(Coeur& c) { suivre(c); }

    // Counts `c`'s snapshots too (a core built again on the same host adds to the same count).
    void suivre(Coeur& c) {
        c.modules.suivre<evenements::InstantaneConstruit>(
            [compte = compte_](Coeur&, const evenements::InstantaneConstruit&) {
                {
                    std::lock_guard v(compte->mutex);
                    ++compte->nombre;
                }
                compte->change.notify_all();
            });
    }

    std::size_t nombre() const {
        std::lock_guard v(compte_->mutex);
        return compte_->nombre;
    }

    // Waits until at least `n` snapshots were built; false after `limite`.
    bool attendre(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(5)) const {
        std::unique_lock v(compte_->mutex);
        return compte_->change.wait_for(v, limite, [&] { return compte_->nombre >= n; });
    }

  private:
    struct Compte {
        std::mutex mutex;
        std::condition_variable change;
        std::size_t nombre = 0;
    };
    // Shared with the subscription, which the core keeps for its whole life.
    std::shared_ptr<Compte> compte_ = std::make_shared<Compte>();
};

}  // namespace tarvenn::coeur
