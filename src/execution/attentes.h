// A thread-safe list of suspended coroutines waiting for an event, each ended once: by its owner or by
// cancellation. The manual clock and the wake-up signals are built on it; the owner's own state lives under
// the same lock.
#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "execution/fin_attente.h"

namespace tarvenn::execution::detail {

class Attentes : public std::enable_shared_from_this<Attentes> {
  public:
    // Decides, under the lock, the ordering key of a new waiter; none ends the wait at once as `terminee`.
    using Inscription = std::function<std::optional<int64_t>()>;
    // Runs under the lock before waiters are ended; receives how many wait and returns the highest key to
    // end.
    using Choix = std::function<int64_t(std::size_t en_attente)>;

    static std::shared_ptr<Attentes> creer() { return std::shared_ptr<Attentes>(new Attentes()); }

    // Suspends the calling coroutine until `achever` reaches it or the coroutine is cancelled.
    asio::awaitable<FinAttente> attendre(Inscription inscription) {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(FinAttente)>(
            Initiation{shared_from_this(), std::move(inscription)}, asio::use_awaitable);
    }

    // Ends, in key then arrival order, every waiter whose key is at most the one `choix` returns.
    std::size_t achever(const Choix& choix);

    // Ends every waiter as cancelled (the owner goes away).
    void tout_annuler();

    std::size_t nombre() const;

    // Blocks the calling thread until at least `n` coroutines wait, or the limit passes; true when they do.
    bool attendre_nombre(std::size_t n, std::chrono::milliseconds limite) const;

    // Runs `f` under the lock that also guards the waiters (for the owner's state).
    template <class F>
    auto sous_verrou(F&& f) const {
        std::lock_guard verrou(mutex_);
        return std::forward<F>(f)();
    }

  private:
    using Achevement = std::move_only_function<void(FinAttente)>;
    using Cle = std::pair<int64_t, uint64_t>;

    Attentes() = default;

    struct Initiation {
        std::shared_ptr<Attentes> attentes;
        Inscription inscription;
        template <class Gestionnaire>
        void operator()(Gestionnaire gestionnaire) {
            attentes->inscrire(std::move(gestionnaire), inscription);
        }
    };

    struct Annulation {
        std::weak_ptr<Attentes> attentes;
        Cle cle;
        void operator()(asio::cancellation_type) const {
            if (auto a = attentes.lock()) a->annuler(cle);
        }
    };

    template <class Gestionnaire>
    void inscrire(Gestionnaire gestionnaire, const Inscription& inscription) {
        auto emplacement = asio::get_associated_cancellation_slot(gestionnaire);
        auto executeur = asio::get_associated_executor(gestionnaire);
        Achevement achevement = [g = std::move(gestionnaire), executeur](FinAttente fin) mutable {
            asio::post(executeur, [g = std::move(g), fin]() mutable { std::move(g)(fin); });
        };
        {
            std::lock_guard verrou(mutex_);
            if (auto cle = inscription()) {
                Cle c{*cle, ++arrivees_};
                if (emplacement.is_connected()) {
                    emplacement.template emplace<Annulation>(Annulation{weak_from_this(), c});
                }
                en_attente_.emplace(c, std::move(achevement));
                changement_.notify_all();
                return;
            }
        }
        achevement(FinAttente::terminee);
    }

    void annuler(const Cle& cle);

    mutable std::mutex mutex_;
    mutable std::condition_variable changement_;
    uint64_t arrivees_ = 0;
    std::map<Cle, Achevement> en_attente_;
};

}  // namespace tarvenn::execution::detail
