// A list that does not change once made, shared by the copies of it: copying one is one pointer and one
// count, so a value built often from the same data (a state snapshot, say) holds it without copying it.
// Two lists compare equal when they hold equal elements, whether or not they share them.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

namespace tarvenn::commun {

template <class T>
class ListePartagee {
  public:
    ListePartagee() = default;
    explicit ListePartagee(std::vector<T> elements)
        : elements_(std::make_shared<const std::vector<T>>(std::move(elements))) {}
    ListePartagee(std::initializer_list<T> elements) : ListePartagee(std::vector<T>(elements)) {}

    const std::vector<T>& vecteur() const {
        static const std::vector<T> vide;
        return elements_ ? *elements_ : vide;
    }
    auto begin() const { return vecteur().begin(); }
    auto end() const { return vecteur().end(); }
    std::size_t size() const { return vecteur().size(); }
    bool empty() const { return vecteur().empty(); }
    const T& operator[](std::size_t i) const { return vecteur()[i]; }

    bool operator==(const ListePartagee& autre) const {
        return elements_ == autre.elements_ || vecteur() == autre.vecteur();
    }

  private:
    std::shared_ptr<const std::vector<T>> elements_;
};

}  // namespace tarvenn::commun
