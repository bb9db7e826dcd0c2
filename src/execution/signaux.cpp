/*
 * Both signals pair a flag with a shared set of waiters and touch the flag only inside lambdas
 * handed to that set, which run under its lock. Waiting consults the flag first, and an empty
 * optional ends the wait at once. Destroying a signal cancels whoever still waits.
 */
#include "execution/signaux.h"

#include <limits>

namespace tarvenn::execution {

namespace {
constexpr int64_t tous = std::numeric_limits<int64_t>::max();
}

SignalUnique::SignalUnique() : attentes_(detail::Attentes::creer()) {}
SignalUnique::~SignalUnique() {
    attentes_->tout_annuler();
}

void SignalUnique::declencher() {
    attentes_->achever([this](std::size_t) {
        declenche_ = true;
        return tous;
    });
}

bool SignalUnique::declenche() const {
    return attentes_->sous_verrou([this] { return declenche_; });
}

asio::awaitable<FinAttente> SignalUnique::attendre() {
    return attentes_->attendre([this]() -> std::optional<int64_t> {
        if (declenche_) return std::nullopt;
        return 0;
    });
}

SignalReveil::SignalReveil() : attentes_(detail::Attentes::creer()) {}
SignalReveil::~SignalReveil() {
    attentes_->tout_annuler();
}

void SignalReveil::reveiller() {
    attentes_->achever([this](std::size_t en_attente) {
        // Someone already waiting takes this wake-up; raising the flag too would end the following
        // wait for nothing.
        if (en_attente == 0) en_suspens_ = true;
        return tous;
    });
}

asio::awaitable<FinAttente> SignalReveil::attendre() {
    return attentes_->attendre([this]() -> std::optional<int64_t> {
        if (en_suspens_) {
            en_suspens_ = false;
            return std::nullopt;
        }
        return 0;
    });
}

}  // namespace tarvenn::execution
