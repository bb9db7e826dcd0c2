// Streaming writing of compact JSON: values appended to a text in order, with no tree built in between.
// The writer places commas and colons; texts are escaped as the JSON grammar requires (quote, backslash and
// control characters, the usual short forms, \u00XX for the others), other characters are kept as UTF-8 and
// each ill-formed UTF-8 sequence becomes U+FFFD; floats use the shortest digits that read back to the same
// value and not-finite floats are written null. The text is byte for byte what the nlohmann library's
// compact dump (error handler "replace") writes for the same values.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::commun {

// The text as a value of a JSON tree (ordered unless told otherwise), or null when absent: the tree's
// counterpart of `EcrivainJson::texte_ou_nul`.
template <class Json = nlohmann::ordered_json>
Json texte_ou_nul(const std::optional<std::string>& texte) {
    return texte ? Json(*texte) : Json(nullptr);
}

// Another optional value (a number, a boolean) as a value of a JSON tree, or null when absent.
template <class Json = nlohmann::ordered_json, class T>
Json valeur_ou_nul(const std::optional<T>& valeur) {
    return valeur ? Json(*valeur) : Json(nullptr);
}

// Appends `texte` between double quotes, escaped.
void ajouter_texte_json(std::string& sortie, std::string_view texte);

class EcrivainJson {
  public:
    // At most this many nested objects and arrays.
    static constexpr int profondeur_max = 64;

    explicit EcrivainJson(std::string& sortie) : sortie_(sortie) {}

    EcrivainJson& objet();
    EcrivainJson& fin_objet();
    EcrivainJson& tableau();
    EcrivainJson& fin_tableau();
    // The key of the next member of the current object.
    EcrivainJson& cle(std::string_view cle);

    EcrivainJson& texte(std::string_view texte);
    // The text, or null when absent.
    EcrivainJson& texte_ou_nul(const std::optional<std::string>& texte);
    EcrivainJson& booleen(bool valeur);
    template <std::integral T>
    requires(!std::same_as<T, bool>) EcrivainJson& entier(T valeur) {
        separer();
        char tampon[24];
        const auto fin = std::to_chars(tampon, tampon + sizeof tampon, valeur).ptr;
        sortie_.append(tampon, static_cast<std::size_t>(fin - tampon));
        return *this;
    }
    EcrivainJson& flottant(double valeur);
    EcrivainJson& nul();
    // A value already written as JSON (a cached fragment), copied as it is.
    EcrivainJson& brut(std::string_view json);

  private:
    void separer();
    void ouvrir(char signe);

    std::string& sortie_;
    std::uint64_t vides_ = 0;  // bit n: the container at depth n has no element yet
    int profondeur_ = 0;
    bool apres_cle_ = false;
};

}  // namespace tarvenn::commun
