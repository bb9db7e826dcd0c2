// The decoded arguments of one command, by key, as the command's body reads them.
#pragma once

#include "cadre/porte_commandes.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvenn::commandes {

using commun::Json;
using Paires = std::vector<std::pair<std::string, std::string>>;

// No value (an optional argument absent or null), or the value in the type its table row gives.
using ValeurArgument =
    std::variant<std::monostate, std::string, bool, std::uint8_t, std::uint32_t, std::uint64_t,
                 std::vector<std::string>, std::vector<std::uint8_t>, Paires, Json>;

class Arguments {
  public:
    void ajouter(std::string_view cle, ValeurArgument valeur) {
        valeurs_.emplace_back(cle, std::move(valeur));
    }

    // A required argument. Asking for a key or a type that the command's row does not give is a fault of the
    // body, reported as an exception (the task then ends with "tâche interrompue").
    template <class T>
    const T& requis(std::string_view cle) const {
        const T* v = std::get_if<T>(&trouver(cle));
        if (!v) throw std::logic_error("argument absent ou d'un autre type : " + std::string(cle));
        return *v;
    }

    // An optional argument: none when it was absent or null.
    template <class T>
    std::optional<T> optionnel(std::string_view cle) const {
        const auto& v = trouver(cle);
        if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
        const T* t = std::get_if<T>(&v);
        if (!t) throw std::logic_error("argument d'un autre type : " + std::string(cle));
        return *t;
    }

    bool present(std::string_view cle) const {
        for (const auto& [k, v] : valeurs_)
            if (k == cle) return !std::holds_alternative<std::monostate>(v);
        return false;
    }

  private:
    const ValeurArgument& trouver(std::string_view cle) const {
        for (const auto& [k, v] : valeurs_)
            if (k == cle) return v;
        throw std::logic_error("argument inconnu : " + std::string(cle));
    }

    std::vector<std::pair<std::string_view, ValeurArgument>> valeurs_;
};

}  // namespace tarvenn::commandes
