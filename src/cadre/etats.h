// The application's state store: one shared instance per type, placed once and read from any thread.
// Setup places the program's states here; commands and handlers look them up by type.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tarvenn::cadre {

class EtatsApplication {
  public:
    // Places a state; false (and the store unchanged) when one of that type is already there.
    template <class T>
    bool placer(std::shared_ptr<T> etat) {
        std::lock_guard garde(verrou_);
        return etats_.try_emplace(std::type_index(typeid(T)), std::move(etat)).second;
    }

    // The state of that type, or null when it was never placed.
    template <class T>
    std::shared_ptr<T> obtenir() const {
        std::lock_guard garde(verrou_);
        auto it = etats_.find(std::type_index(typeid(T)));
        return it == etats_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

  private:
    mutable std::mutex verrou_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> etats_;
};

}  // namespace tarvenn::cadre
