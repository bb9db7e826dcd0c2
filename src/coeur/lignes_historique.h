// The call history held by the core, newest first, shared with the saves under way: a save takes the
// current lines as they are (`partager`, a pointer, under the state lock) and formulates them after the lock;
// the next change copies the lines only if such a save still reads them, and changes them in place otherwise.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "reglages/listes_persistees.h"

namespace tarvenn::coeur {

class LignesHistorique {
  public:
    // A deque, so that the newest line goes first without moving the 1,999 others.
    using Lignes = std::deque<LigneHistorique>;
    using iterator = Lignes::iterator;
    using const_iterator = Lignes::const_iterator;

    LignesHistorique() = default;
    LignesHistorique(Lignes lignes) : lignes_(std::make_shared<Lignes>(std::move(lignes))) {}
    LignesHistorique(std::vector<LigneHistorique> lignes)
        : lignes_(std::make_shared<Lignes>(std::make_move_iterator(lignes.begin()),
                                           std::make_move_iterator(lignes.end()))) {}
    LignesHistorique(std::initializer_list<LigneHistorique> lignes) : LignesHistorique(Lignes(lignes)) {}

    // The lines, to read; any number of readers under the state lock.
    const Lignes& lire() const { return lignes_ ? *lignes_ : vide(); }
    operator const Lignes&() const { return lire(); }
    // The current lines for a reader outside the lock: they never change while it holds them.
    std::shared_ptr<const Lignes> partager() const {
        if (!lignes_) return std::make_shared<const Lignes>();
        return lignes_;
    }
    // The lines, to change: copied first when a save still holds them.
    Lignes& modifier() {
        if (!lignes_) {
            lignes_ = std::make_shared<Lignes>();
        } else if (lignes_.use_count() > 1) {
            lignes_ = std::make_shared<Lignes>(*lignes_);
        } else {
            // A save that has just let the lines go has finished reading them before this change.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *lignes_;
    }

    std::size_t size() const { return lire().size(); }
    bool empty() const { return lire().empty(); }
    const_iterator begin() const { return lire().begin(); }
    const_iterator end() const { return lire().end(); }
    const LigneHistorique& operator[](std::size_t i) const { return lire()[i]; }
    const LigneHistorique& at(std::size_t i) const { return lire().at(i); }
    const LigneHistorique& front() const { return lire().front(); }
    const LigneHistorique& back() const { return lire().back(); }

    iterator begin() { return modifier().begin(); }
    iterator end() { return modifier().end(); }
    LigneHistorique& operator[](std::size_t i) { return modifier()[i]; }
    LigneHistorique& at(std::size_t i) { return modifier().at(i); }
    LigneHistorique& front() { return modifier().front(); }
    LigneHistorique& back() { return modifier().back(); }
    iterator insert(const_iterator position, LigneHistorique ligne) {
        return modifier().insert(position, std::move(ligne));
    }
    void push_front(LigneHistorique ligne) { modifier().push_front(std::move(ligne)); }
    void push_back(LigneHistorique ligne) { modifier().push_back(std::move(ligne)); }
    void resize(std::size_t n) { modifier().resize(n); }
    void clear() {
        // Emptied in place only when no save reads the lines.
        if (lignes_ && lignes_.use_count() > 1) lignes_.reset();
        modifier().clear();
    }

    friend bool operator==(const LignesHistorique& a, const LignesHistorique& b) {
        return a.lire() == b.lire();
    }

  private:
    static const Lignes& vide() {
        static const Lignes lignes;
        return lignes;
    }

    std::shared_ptr<Lignes> lignes_;
};

}  // namespace tarvenn::coeur
