// Deeply nested JSON for the tests of the readers that refuse it.
#pragma once

#include <cstddef>
#include <string>

namespace tarvenn::essai {

// `n` nested arrays (or objects under the key "a") around 0.
inline std::string json_imbrique(std::size_t n, bool objets) {
    std::string valeur;
    for (std::size_t i = 0; i < n; ++i)
        valeur += objets ? R"({"a":)" : "[";
    valeur += "0";
    for (std::size_t i = 0; i < n; ++i)
        valeur += objets ? "}" : "]";
    return valeur;
}

}  // namespace tarvenn::essai
