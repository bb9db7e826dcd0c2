// Lenient readers of the members of the relay's JSON answers: a missing member takes its default, a member
// of another type makes the whole answer unreadable (none), "or null" members read null as absent.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "commun/json.h"

namespace tarvenn::dorsaline::lecture {

using commun::Json;

// The member, or null when absent.
inline const Json* membre(const Json& objet, std::string_view nom) {
    auto it = objet.find(nom);
    return it == objet.end() ? nullptr : &*it;
}

// Whether the member is absent or of the right kind; `sortie` receives the value when present.
inline bool booleen(const Json& objet, std::string_view nom, bool& sortie) {
    const Json* m = membre(objet, nom);
    if (!m) return true;
    if (!m->is_boolean()) return false;
    sortie = m->get<bool>();
    return true;
}

inline bool entier_non_signe(const Json& objet, std::string_view nom, std::optional<uint64_t>& sortie,
                             bool null_permis = true) {
    const Json* m = membre(objet, nom);
    if (!m || (null_permis && m->is_null())) return true;
    if (!m->is_number_unsigned()) return false;
    sortie = m->get<uint64_t>();
    return true;
}

inline bool texte(const Json& objet, std::string_view nom, std::optional<std::string>& sortie,
                  bool null_permis = true) {
    const Json* m = membre(objet, nom);
    if (!m || (null_permis && m->is_null())) return true;
    if (!m->is_string()) return false;
    sortie = m->get<std::string>();
    return true;
}

}  // namespace tarvenn::dorsaline::lecture
