// A value held on the heap so that the header of the type holding it needs only a declaration of its type:
// a change to that type then rebuilds only the units that use it. It always holds a value, copies and moves
// as the value itself, and is read with `*` and `->`. The holder defines its special members where the type
// is complete (in its .cpp).
#pragma once

#include <memory>
#include <utility>

namespace tarvenn::commun {

template <class T>
class Boite {
  public:
    Boite() : valeur_(std::make_unique<T>()) {}
    Boite(const Boite& autre) : valeur_(std::make_unique<T>(*autre.valeur_)) {}
    // The source keeps a value (its contents moved out), so that no box is ever empty.
    Boite(Boite&& autre) : valeur_(std::make_unique<T>(std::move(*autre.valeur_))) {}
    Boite& operator=(const Boite& autre) {
        *valeur_ = *autre.valeur_;
        return *this;
    }
    Boite& operator=(Boite&& autre) {
        *valeur_ = std::move(*autre.valeur_);
        return *this;
    }
    ~Boite() = default;

    T& operator*() { return *valeur_; }
    const T& operator*() const { return *valeur_; }
    T* operator->() { return valeur_.get(); }
    const T* operator->() const { return valeur_.get(); }

  private:
    std::unique_ptr<T> valeur_;
};

}  // namespace tarvenn::commun
