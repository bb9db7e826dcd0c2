// Wake-up signals for background loops: a one-shot signal (stays raised) and a repeatable "wake now" signal.
// Waiting answers Asio cancellation with `FinAttente::annulee`, so a loop can race a signal against a sleep.
#pragma once

#include <memory>

#include "execution/attentes.h"

namespace tarvenn::execution {

// Raised once for good: every waiter, present and future, ends at once.
class SignalUnique {
  public:
    SignalUnique();
    ~SignalUnique();
    SignalUnique(const SignalUnique&) = delete;
    SignalUnique& operator=(const SignalUnique&) = delete;

    void declencher();
    bool declenche() const;
    asio::awaitable<FinAttente> attendre();

  private:
    std::shared_ptr<detail::Attentes> attentes_;
    bool declenche_ = false;  // guarded by the waiters' lock
};

// "Wake now": wakes every current waiter; with nobody waiting, the next wait ends at once. Wake-ups that come
// while nobody waits fold into one.
class SignalReveil {
  public:
    SignalReveil();
    ~SignalReveil();
    SignalReveil(const SignalReveil&) = delete;
    SignalReveil& operator=(const SignalReveil&) = delete;

    void reveiller();
    asio::awaitable<FinAttente> attendre();

  private:
    std::shared_ptr<detail::Attentes> attentes_;
    bool en_suspens_ = false;  // guarded by the waiters' lock
};

}  // namespace tarvenn::execution
