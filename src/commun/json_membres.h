// Loose reading of the members of a JSON answer, for answers whose absent or odd members simply read as empty
// (typed reading with fault texts is json_lecture.h).
#pragma once

#include <string>
#include <string_view>

namespace tarvenn::commun {

// The text member `nom` of `objet` (any nlohmann JSON flavour): empty when `objet` is not an object or the
// member is absent or not a string.
template <class Json>
std::string texte_membre(const Json& objet, std::string_view nom) {
    if (!objet.is_object()) return {};
    auto it = objet.find(nom);
    return it != objet.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

}  // namespace tarvenn::commun
