// The shape of a JSON value as its reader reads it, derived from the reader's own types and tables: a text,
// a number, a list of records… Tools that describe a record to another language (outils/commandes_ts)
// walk it; the readers never do.
//
// The shape of a type T is forme_json(TypeJson<T>{}): the plain values, std::optional, std::vector and
// std::map are described here; an enumeration read by its words describes itself through
// mots_json(TypeJson<E>) (the table its reader reads), and a record through
// enregistrement_json(TypeJson<R>) (json_lecture.h: its name and field table), both found next to the type.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commun/json.h"
#include "commun/json_formulation.h"
#include "commun/temps.h"

namespace tarvenn::commun {

// Names a type for the overloads that describe it.
template <class T>
struct TypeJson {};

struct ChampForme;

struct FormeJson {
    enum class Genre {
        texte,           // a string
        booleen,         // true or false
        nombre,          // a number
        libre,           // any value, taken unchanged
        liste,           // an array of `element`
        dictionnaire,    // an object whose every value is an `element`
        mots,            // one of the strings `mots`
        enregistrement,  // the record `nom` with its `champs`
    };
    Genre genre = Genre::libre;
    bool nul = false;                    // null also reads (as none)
    std::vector<FormeJson> element;      // liste, dictionnaire: exactly one
    std::vector<std::string_view> mots;  // mots
    std::string_view nom;                // enregistrement
    std::vector<ChampForme> champs;      // enregistrement, in field order
};

// A shape of that kind, its other parts empty.
inline FormeJson forme_de_genre(FormeJson::Genre genre) {
    FormeJson f;
    f.genre = genre;
    return f;
}

// A list or a map of `element`.
inline FormeJson forme_de_genre(FormeJson::Genre genre, FormeJson element) {
    FormeJson f = forme_de_genre(genre);
    f.element.push_back(std::move(element));
    return f;
}

struct ChampForme {
    std::string_view cle;
    bool requis = false;  // a missing key is a fault (else the member keeps its value, or reads as none)
    bool decrite = true;  // false when the member's type does not describe itself: `forme` says nothing
    FormeJson forme;
};

inline FormeJson forme_json(TypeJson<std::string>) {
    return forme_de_genre(FormeJson::Genre::texte);
}
inline FormeJson forme_json(TypeJson<bool>) {
    return forme_de_genre(FormeJson::Genre::booleen);
}
// Integers of every width, and doubles.
template <class N>
requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>) FormeJson forme_json(TypeJson<N>) {
    return forme_de_genre(FormeJson::Genre::nombre);
}
inline FormeJson forme_json(TypeJson<Json>) {
    return forme_de_genre(FormeJson::Genre::libre);
}
// An RFC 3339 date-time text.
inline FormeJson forme_json(TypeJson<Instant>) {
    return forme_de_genre(FormeJson::Genre::texte);
}

// Whether a type describes itself.
template <class T>
concept DecritJson = requires {
    forme_json(TypeJson<T>{});
};

template <class T>
requires DecritJson<T> FormeJson forme_json(TypeJson<std::optional<T>>) {
    FormeJson f = forme_json(TypeJson<T>{});
    f.nul = true;
    return f;
}

template <class T>
requires DecritJson<T> FormeJson forme_json(TypeJson<std::vector<T>>) {
    return forme_de_genre(FormeJson::Genre::liste, forme_json(TypeJson<T>{}));
}

template <class T>
requires DecritJson<T> FormeJson forme_json(TypeJson<std::map<std::string, T>>) {
    return forme_de_genre(FormeJson::Genre::dictionnaire, forme_json(TypeJson<T>{}));
}

// An enumeration read by its words: mots_json(TypeJson<E>) gives the table (std::span<const MotJson<E>>).
template <class E>
requires std::is_enum_v<E> && requires {
    mots_json(TypeJson<E>{});
}
FormeJson forme_json(TypeJson<E>) {
    FormeJson f = forme_de_genre(FormeJson::Genre::mots);
    for (const auto& m : mots_json(TypeJson<E>{}))
        f.mots.push_back(m.mot);
    return f;
}

// A record read by its fields: enregistrement_json(TypeJson<R>) gives its name and table
// (EnregistrementJson<R>); each field carries its member's shape.
template <class R>
requires std::is_class_v<R> && requires {
    enregistrement_json(TypeJson<R>{});
}
FormeJson forme_json(TypeJson<R>) {
    const auto& e = enregistrement_json(TypeJson<R>{});
    FormeJson f = forme_de_genre(FormeJson::Genre::enregistrement);
    f.nom = e.nom();
    for (const auto& c : e.champs)
        f.champs.push_back(
            ChampForme{c.cle, c.requis(), c.forme != nullptr, c.forme ? c.forme() : FormeJson{}});
    return f;
}

// The first key of the object `v` that its record's shape does not know, or that comes twice in one object
// (a tree parsed with DoublonsJson::gardes keeps both): "unknown field `raccourcis.muets`", "duplicate field
// `theme`", "unknown field `favoris[0].nom2`". Fields that are records are followed into, and so are the
// records inside lists and maps ("`champ[i]`", "`champ.cle`"); free values are left to their readers. None
// when every key is known once, or when `v` is not an object of a record.
inline std::optional<std::string> cle_hors_forme(const Json& v, const FormeJson& forme,
                                                 const std::string& chemin = {}) {
    if (forme.genre == FormeJson::Genre::liste && v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto dedans =
                    cle_hors_forme(v[i], forme.element.at(0), chemin + "[" + std::to_string(i) + "]"))
                return dedans;
        return std::nullopt;
    }
    if (forme.genre == FormeJson::Genre::dictionnaire && v.is_object()) {
        for (const auto& [cle, valeur] : v.items())
            if (auto dedans =
                    cle_hors_forme(valeur, forme.element.at(0), chemin.empty() ? cle : chemin + "." + cle))
                return dedans;
        return std::nullopt;
    }
    if (!v.is_object() || forme.genre != FormeJson::Genre::enregistrement) return std::nullopt;
    const auto& membres = v.get_ref<const Json::object_t&>();
    for (auto it = membres.begin(); it != membres.end(); ++it) {
        const std::string nom = chemin.empty() ? it->first : chemin + "." + it->first;
        for (auto avant = membres.begin(); avant != it; ++avant)
            if (avant->first == it->first) return champ_double(nom);
        const ChampForme* champ = nullptr;
        for (const auto& c : forme.champs)
            if (c.cle == it->first) champ = &c;
        if (!champ) return champ_inconnu(nom);
        if (auto dedans = cle_hors_forme(it->second, champ->forme, nom)) return dedans;
    }
    return std::nullopt;
}

}  // namespace tarvenn::commun
