// A value reachable only under its own mutex: `verrouiller()` hands back a guard through which it is read
// and changed; the lock is released when the guard goes.
#pragma once

#include <mutex>
#include <utility>

namespace tarvenn::coeur {

template <class T>
class Garde {
  public:
    Garde(std::mutex& m, T& v) : verrou_(m), valeur_(&v) {}
    T* operator->() const { return valeur_; }
    T& operator*() const { return *valeur_; }
    // Releases the lock early; the guard must not be used afterwards.
    void liberer() { verrou_.unlock(); }

  private:
    std::unique_lock<std::mutex> verrou_;
    T* valeur_;
};

template <class T>
class Protege {
  public:
    Protege() = default;
    explicit Protege(T valeur) : valeur_(std::move(valeur)) {}
    Garde<T> verrouiller() { return Garde<T>(mutex_, valeur_); }

  private:
    std::mutex mutex_;
    T valeur_{};
};

}  // namespace tarvenn::coeur
