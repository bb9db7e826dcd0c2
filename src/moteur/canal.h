// An unbounded multi-producer queue between threads and one coroutine reader: sending never blocks or fails
// while the reader is there. The reader learns when every sender is gone; senders learn when it closed.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "execution/signaux.h"

namespace tarvenn::moteur {

namespace detail {

template <class T>
struct EtatCanal {
    std::mutex mutex;
    std::condition_variable changement;
    std::deque<T> elements;
    std::size_t emetteurs = 0;
    bool ferme = false;
    // Rung at every send, at the last sender's departure and by the reader's own helpers (see `sonnette`).
    std::shared_ptr<execution::SignalReveil> sonnette = std::make_shared<execution::SignalReveil>();
};

}  // namespace detail

template <class T>
class Recepteur;
template <class T>
class Emetteur;
template <class U>
std::pair<Emetteur<U>, Recepteur<U>> creer_canal();

// A sending end; copies count as separate senders. The reader's end comes once every copy is gone.
template <class T>
class Emetteur {
  public:
    Emetteur() = default;
    Emetteur(const Emetteur& autre) : etat_(autre.etat_) { inscrire(); }
    Emetteur(Emetteur&& autre) noexcept : etat_(std::move(autre.etat_)) {}
    Emetteur& operator=(Emetteur autre) noexcept {
        std::swap(etat_, autre.etat_);
        return *this;
    }
    ~Emetteur() { liberer(); }

    // Queues `valeur`; when the reader has closed the queue, hands it back untouched.
    std::expected<void, T> envoyer(T valeur) const {
        if (!etat_) return std::unexpected(std::move(valeur));
        std::shared_ptr<execution::SignalReveil> sonnette;
        {
            std::lock_guard verrou(etat_->mutex);
            if (etat_->ferme) return std::unexpected(std::move(valeur));
            etat_->elements.push_back(std::move(valeur));
            sonnette = etat_->sonnette;
        }
        etat_->changement.notify_all();
        sonnette->reveiller();
        return {};
    }

    bool valide() const { return etat_ != nullptr; }

    // Drops this sending end now.
    void liberer() {
        if (!etat_) return;
        std::shared_ptr<execution::SignalReveil> sonnette;
        {
            std::lock_guard verrou(etat_->mutex);
            --etat_->emetteurs;
            sonnette = etat_->sonnette;
        }
        etat_->changement.notify_all();
        sonnette->reveiller();
        etat_.reset();
    }

  private:
    template <class U>
    friend std::pair<Emetteur<U>, Recepteur<U>> creer_canal();
    explicit Emetteur(std::shared_ptr<detail::EtatCanal<T>> etat) : etat_(std::move(etat)) { inscrire(); }
    void inscrire() {
        if (!etat_) return;
        std::lock_guard verrou(etat_->mutex);
        ++etat_->emetteurs;
    }
    std::shared_ptr<detail::EtatCanal<T>> etat_;
};

// The reading end (one owner). Dropping it closes the queue: later sends hand their value back.
template <class T>
class Recepteur {
  public:
    Recepteur() = default;
    Recepteur(Recepteur&&) noexcept = default;
    Recepteur& operator=(Recepteur&& autre) noexcept {
        if (this != &autre) {
            fermer();
            etat_ = std::move(autre.etat_);
        }
        return *this;
    }
    ~Recepteur() { fermer(); }

    // The next value in sending order; none once the queue is empty and every sender is gone, or when the
    // waiting coroutine is cancelled.
    asio::awaitable<std::optional<T>> recevoir() { return recevoir_etat(etat_); }

    // The next value if one is queued, at once.
    std::optional<T> essayer_recevoir() {
        if (!etat_) return std::nullopt;
        std::lock_guard verrou(etat_->mutex);
        if (etat_->elements.empty()) return std::nullopt;
        T valeur = std::move(etat_->elements.front());
        etat_->elements.pop_front();
        return valeur;
    }

    // Blocks the calling thread (never a runtime thread) for at most `limite` until a value comes.
    std::optional<T> recevoir_pour(std::chrono::milliseconds limite) {
        if (!etat_) return std::nullopt;
        std::unique_lock verrou(etat_->mutex);
        etat_->changement.wait_for(verrou, limite,
                                   [&] { return !etat_->elements.empty() || etat_->emetteurs == 0; });
        if (etat_->elements.empty()) return std::nullopt;
        T valeur = std::move(etat_->elements.front());
        etat_->elements.pop_front();
        return valeur;
    }

    // True once nothing is queued and no sender is left.
    bool fini() const {
        if (!etat_) return true;
        std::lock_guard verrou(etat_->mutex);
        return etat_->elements.empty() && etat_->emetteurs == 0;
    }

    // The doorbell the reader waits on; another task of the reader may ring it to wake the reader up.
    std::shared_ptr<execution::SignalReveil> sonnette() const { return etat_ ? etat_->sonnette : nullptr; }

    // Closes the queue and returns what was still in it, in order.
    std::vector<T> fermer() {
        std::vector<T> restes;
        if (!etat_) return restes;
        std::shared_ptr<execution::SignalReveil> sonnette;
        {
            std::lock_guard verrou(etat_->mutex);
            etat_->ferme = true;
            for (auto& e : etat_->elements)
                restes.push_back(std::move(e));
            etat_->elements.clear();
            sonnette = etat_->sonnette;
        }
        sonnette->reveiller();
        etat_.reset();
        return restes;
    }

  private:
    // Holds the shared state itself, so the wait never reads a receiving end that moved or went away.
    static asio::awaitable<std::optional<T>> recevoir_etat(std::shared_ptr<detail::EtatCanal<T>> etat) {
        while (etat) {
            {
                std::lock_guard verrou(etat->mutex);
                if (!etat->elements.empty()) {
                    T valeur = std::move(etat->elements.front());
                    etat->elements.pop_front();
                    co_return valeur;
                }
                if (etat->emetteurs == 0 || etat->ferme) co_return std::nullopt;
            }
            auto sonnette = etat->sonnette;
            if (co_await sonnette->attendre() == execution::FinAttente::annulee) co_return std::nullopt;
        }
        co_return std::nullopt;
    }

    template <class U>
    friend std::pair<Emetteur<U>, Recepteur<U>> creer_canal();
    explicit Recepteur(std::shared_ptr<detail::EtatCanal<T>> etat) : etat_(std::move(etat)) {}
    std::shared_ptr<detail::EtatCanal<T>> etat_;
};

template <class T>
std::pair<Emetteur<T>, Recepteur<T>> creer_canal() {
    auto etat = std::make_shared<detail::EtatCanal<T>>();
    return {Emetteur<T>(etat), Recepteur<T>(etat)};
}

}  // namespace tarvenn::moteur
