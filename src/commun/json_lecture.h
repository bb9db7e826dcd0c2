// Typed reading of JSON values into records: texts, booleans, exact-width integers, lists, optional members,
// enumeration words and records read by field name (or in field order from an array), with the fault texts.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commun/json_analyse.h"
#include "commun/json_ecriture.h"
#include "commun/json_forme.h"
#include "commun/json_formulation.h"
#include "commun/json_positions.h"
#include "commun/temps.h"

namespace tarvenn::commun {

using ResultatLecture = std::expected<void, std::string>;

// Where faults are placed: a value that came from a text (DocumentJson) ends its faults with
// " at line {} column {}"; a value built in memory gives the bare text.
class ContexteLecture {
  public:
    ContexteLecture() = default;
    explicit ContexteLecture(const PositionsJson& positions) : positions_(&positions) {}

    // The fault `message` about `noeud`.
    std::unexpected<std::string> erreur(const Json& noeud, std::string message) const;
    // "invalid type: {found}, expected {attendu}" about `noeud`.
    std::unexpected<std::string> type_invalide(const Json& noeud, std::string_view attendu) const;
    // The fault `message` about the key of the member whose value is `valeur_du_membre`.
    std::unexpected<std::string> erreur_de_cle(const Json& valeur_du_membre, std::string message) const;

  private:
    std::unexpected<std::string> place(const Json& noeud, std::string message, bool au_debut) const;
    std::unexpected<std::string> a_la_position(std::string message, const std::size_t* decalage) const;
    const PositionsJson* positions_ = nullptr;
};

// ---- Values (the reader of a type T is the function lire_json(const Json&, T&, const
// ContexteLecture&), found next to T for a module's own records and enumerations).

ResultatLecture lire_json(const Json& v, std::string& cible, const ContexteLecture& ctx);    // a string
ResultatLecture lire_json(const Json& v, bool& cible, const ContexteLecture& ctx);           // a boolean
ResultatLecture lire_json(const Json& v, std::uint8_t& cible, const ContexteLecture& ctx);   // u8
ResultatLecture lire_json(const Json& v, std::int8_t& cible, const ContexteLecture& ctx);    // i8
ResultatLecture lire_json(const Json& v, std::uint16_t& cible, const ContexteLecture& ctx);  // u16
ResultatLecture lire_json(const Json& v, std::int16_t& cible, const ContexteLecture& ctx);   // i16
ResultatLecture lire_json(const Json& v, std::uint32_t& cible, const ContexteLecture& ctx);  // u32
ResultatLecture lire_json(const Json& v, std::int32_t& cible, const ContexteLecture& ctx);   // i32
ResultatLecture lire_json(const Json& v, std::uint64_t& cible, const ContexteLecture& ctx);  // u64
ResultatLecture lire_json(const Json& v, std::int64_t& cible, const ContexteLecture& ctx);   // i64
ResultatLecture lire_json(const Json& v, double& cible, const ContexteLecture& ctx);         // f64
// Any value, taken unchanged.
ResultatLecture lire_json(const Json& v, Json& cible, const ContexteLecture& ctx);
// An RFC 3339 date-time text ("UTC" admitted as the offset), brought to UTC.
ResultatLecture lire_json(const Json& v, Instant& cible, const ContexteLecture& ctx);

// Null or absent = none; any other value must read as T.
template <class T>
ResultatLecture lire_json(const Json& v, std::optional<T>& cible, const ContexteLecture& ctx);
// "a sequence"; elements in order.
template <class T>
ResultatLecture lire_json(const Json& v, std::vector<T>& cible, const ContexteLecture& ctx);
// An array of exactly two elements ("a tuple of size 2").
template <class A, class B>
ResultatLecture lire_json(const Json& v, std::pair<A, B>& cible, const ContexteLecture& ctx);
// "a map": an object whose every value reads as T; a key given twice keeps the later value.
template <class T>
ResultatLecture lire_json(const Json& v, std::map<std::string, T>& cible, const ContexteLecture& ctx);

// ---- Enumerations written as one of their words, read only from exactly that word (case-sensitive).

template <class E>
struct MotJson {
    std::string_view mot;
    E valeur;
};

template <class E>
ResultatLecture lire_mot(const Json& v, E& cible, const ContexteLecture& ctx,
                         std::span<const MotJson<E>> mots);
template <class E>
ResultatLecture lire_mot(const Json& v, E& cible, const ContexteLecture& ctx,
                         std::initializer_list<MotJson<E>> mots) {
    return lire_mot(v, cible, ctx, std::span<const MotJson<E>>(mots.begin(), mots.size()));
}

// ---- Records.
//
// A module's reader reads like its field list:
//
//     ResultatLecture lire_json(const Json& v, Raccourcis& r, const ContexteLecture& c) {
//         return lire_enregistrement(v, r, c, "struct Raccourcis",
//                                    {champ("decrocher", &Raccourcis::decrocher),
//                                     champ("raccrocher", &Raccourcis::raccrocher),
//                                     champ_defaut("transferer", &Raccourcis::transferer)});
//     }
//     ResultatLecture lire_json(const Json& v, Theme& t, const ContexteLecture& c) {
//         return lire_mot(v, t, c, {{"systeme", Theme::systeme}, {"clair", Theme::clair}});
//     }
//
// then lire_valeur_json<Reglages>(valeur, reglages_par_defaut()) for a value, or
// lire_texte_json<Reglages>(texte, reglages_par_defaut()) for a file's text.

enum class SiAbsent {
    erreur,  // "missing field `x`" (an std::optional member reads as none instead)
    defaut,  // the member keeps the value it had before the read
};

enum class AuVide {
    ecrit,  // the member is always written
    omis,   // left out of the written object while it equals its type's empty value (none, "", false, 0)
};

template <class T>
struct ChampJson {
    std::string_view cle;
    SiAbsent si_absent = SiAbsent::erreur;
    std::function<ResultatLecture(const Json&, T&, const ContexteLecture&)> lire;
    std::function<void(T&)> vider;   // set for std::optional members
    FormeJson (*forme)() = nullptr;  // the member's shape, when its type describes itself (json_forme.h)
    // Writes the member under `cle` into an object, when its type writes itself (ecrire_json below): what
    // the reader reads back as the same member.
    std::function<void(const T&, Json&)> ecrire = nullptr;
    // The same member written straight into a text (formuler_json below), byte for byte the compact dump of
    // what `ecrire` puts in the tree.
    std::function<void(const T&, EcrivainJson&)> formuler = nullptr;

    // A missing key is a fault.
    bool requis() const { return si_absent == SiAbsent::erreur && !vider; }
};

// A record's reader as a value: the name its type faults give (e.g. "struct Reglages") and its fields.
// A module that keeps one as enregistrement_json(TypeJson<R>) next to R reads R with it and lets tools
// describe R (json_forme.h).
template <class T>
struct EnregistrementJson {
    std::string_view attendu;
    std::vector<ChampJson<T>> champs;

    // The record's name: `attendu` without its "struct ".
    std::string_view nom() const {
        constexpr std::string_view prefixe = "struct ";
        return attendu.starts_with(prefixe) ? attendu.substr(prefixe.size()) : attendu;
    }
};

// ---- Writing with the same tables: the value of a T that its reader reads back as the same T. The writer of
// a type is ecrire_json(TypeJson<T>, const T&); a record writes the fields of its table, in table order,
// and an enumeration its word.

inline Json ecrire_json(TypeJson<std::string>, const std::string& v) {
    return Json(v);
}
inline Json ecrire_json(TypeJson<bool>, bool v) {
    return Json(v);
}
template <class N>
requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>) Json ecrire_json(TypeJson<N>, N v) {
    return Json(v);
}
inline Json ecrire_json(TypeJson<Json>, const Json& v) {
    return v;
}
// RFC 3339 in UTC, with the decimals the instant needs.
Json ecrire_json(TypeJson<Instant>, const Instant& v);

// Whether a type writes itself.
template <class T>
concept EcritJson = requires(const T& v) {
    ecrire_json(TypeJson<T>{}, v);
};

// None is null.
template <class T>
requires EcritJson<T> Json ecrire_json(TypeJson<std::optional<T>>, const std::optional<T>& v) {
    return v ? ecrire_json(TypeJson<T>{}, *v) : Json(nullptr);
}
template <class T>
requires EcritJson<T> Json ecrire_json(TypeJson<std::vector<T>>, const std::vector<T>& v) {
    Json liste = Json::array();
    for (const auto& e : v)
        liste.push_back(ecrire_json(TypeJson<T>{}, e));
    return liste;
}
template <class T>
requires EcritJson<T> Json ecrire_json(TypeJson<std::map<std::string, T>>,
                                       const std::map<std::string, T>& v) {
    Json objet = Json::object();
    for (const auto& [cle, e] : v)
        objet[cle] = ecrire_json(TypeJson<T>{}, e);
    return objet;
}
template <class E>
requires std::is_enum_v<E> && requires {
    mots_json(TypeJson<E>{});
}
Json ecrire_json(TypeJson<E>, E v) {
    for (const auto& m : mots_json(TypeJson<E>{}))
        if (m.valeur == v) return Json(std::string(m.mot));
    return Json(nullptr);
}
template <class R>
requires std::is_class_v<R> && requires {
    enregistrement_json(TypeJson<R>{});
}
Json ecrire_json(TypeJson<R>, const R& r) {
    Json objet = Json::object();
    for (const auto& c : enregistrement_json(TypeJson<R>{}).champs)
        if (c.ecrire) c.ecrire(r, objet);
    return objet;
}

// The value of `v` by its type's writer.
template <class T>
requires EcritJson<T> Json valeur_json(const T& v) {
    return ecrire_json(TypeJson<T>{}, v);
}

// ---- The same values written straight into a compact text (json_ecriture.h), with no tree in between: the
// writer of a type is formuler_json(EcrivainJson&, TypeJson<T>, const T&), and its text is the compact dump
// of ecrire_json's value.

inline void formuler_json(EcrivainJson& e, TypeJson<std::string>, const std::string& v) {
    e.texte(v);
}
inline void formuler_json(EcrivainJson& e, TypeJson<bool>, bool v) {
    e.booleen(v);
}
template <std::integral N>
requires(!std::same_as<N, bool>) void formuler_json(EcrivainJson& e, TypeJson<N>, N v) {
    e.entier(v);
}
inline void formuler_json(EcrivainJson& e, TypeJson<double>, double v) {
    e.flottant(v);
}
inline void formuler_json(EcrivainJson& e, TypeJson<Json>, const Json& v) {
    e.brut(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}
inline void formuler_json(EcrivainJson& e, TypeJson<Instant>, const Instant& v) {
    e.texte(formater_rfc3339(v, Decimales::selon_besoin));
}

// Whether a type writes itself into a text.
template <class T>
concept FormuleJson = requires(EcrivainJson& e, const T& v) {
    formuler_json(e, TypeJson<T>{}, v);
};

template <class T>
requires FormuleJson<T>
void formuler_json(EcrivainJson& e, TypeJson<std::optional<T>>, const std::optional<T>& v) {
    if (v)
        formuler_json(e, TypeJson<T>{}, *v);
    else
        e.nul();
}
template <class T>
requires FormuleJson<T>
void formuler_json(EcrivainJson& e, TypeJson<std::vector<T>>, const std::vector<T>& v) {
    e.tableau();
    for (const auto& element : v)
        formuler_json(e, TypeJson<T>{}, element);
    e.fin_tableau();
}
template <class T>
requires FormuleJson<T>
void formuler_json(EcrivainJson& e, TypeJson<std::map<std::string, T>>, const std::map<std::string, T>& v) {
    e.objet();
    for (const auto& [cle, element] : v) {
        e.cle(cle);
        formuler_json(e, TypeJson<T>{}, element);
    }
    e.fin_objet();
}
template <class E>
requires std::is_enum_v<E> && requires {
    mots_json(TypeJson<E>{});
}
void formuler_json(EcrivainJson& e, TypeJson<E>, E v) {
    for (const auto& m : mots_json(TypeJson<E>{}))
        if (m.valeur == v) {
            e.texte(m.mot);
            return;
        }
    e.nul();
}
template <class R>
requires std::is_class_v<R> && requires {
    enregistrement_json(TypeJson<R>{});
}
void formuler_json(EcrivainJson& e, TypeJson<R>, const R& r) {
    e.objet();
    for (const auto& c : enregistrement_json(TypeJson<R>{}).champs)
        if (c.formuler) c.formuler(r, e);
    e.fin_objet();
}

// The compact text of `v` by its type's writer.
template <class T>
requires FormuleJson<T> std::string texte_json(const T& v) {
    std::string texte;
    EcrivainJson e(texte);
    formuler_json(e, TypeJson<T>{}, v);
    return texte;
}

// The word of `v` in its enumeration's table (mots_json), or an empty text when the table lacks it.
template <class E>
requires std::is_enum_v<E> && requires {
    mots_json(TypeJson<E>{});
}
std::string_view mot_json(E v) {
    for (const auto& m : mots_json(TypeJson<E>{}))
        if (m.valeur == v) return m.mot;
    return {};
}

template <class L>
inline constexpr bool est_liste = false;
template <class E>
inline constexpr bool est_liste<std::vector<E>> = true;

template <class O>
inline constexpr bool est_optionnel = false;
template <class O>
inline constexpr bool est_optionnel<std::optional<O>> = true;

// Whether a member whose row says `au_vide` is left out of the written object. Lists are always written
// (their comparison compiles for elements that have none).
template <class M>
bool laisse_de_cote(AuVide au_vide, const M& valeur) {
    if constexpr (!est_liste<M> && std::equality_comparable<M>)
        return au_vide == AuVide::omis && valeur == M{};
    else
        return false;
}

// A member read and written under key `cle`; missing = error, or none for an std::optional member.
template <class T, class M>
ChampJson<T> champ(std::string_view cle, M T::*membre, SiAbsent si_absent = SiAbsent::erreur,
                   AuVide au_vide = AuVide::ecrit) {
    ChampJson<T> c{
        cle,
        si_absent,
        [membre](const Json& v, T& t, const ContexteLecture& ctx) { return lire_json(v, t.*membre, ctx); },
        {}};
    if constexpr (est_optionnel<M>) {
        c.vider = [membre](T& t) { (t.*membre).reset(); };
    }
    if constexpr (DecritJson<M>) {
        c.forme = [] { return forme_json(TypeJson<M>{}); };
    }
    if constexpr (EcritJson<M>) {
        c.ecrire = [cle, membre, au_vide](const T& t, Json& objet) {
            if (laisse_de_cote(au_vide, t.*membre)) return;
            objet[std::string(cle)] = ecrire_json(TypeJson<M>{}, t.*membre);
        };
    }
    if constexpr (FormuleJson<M>) {
        c.formuler = [cle, membre, au_vide](const T& t, EcrivainJson& e) {
            if (laisse_de_cote(au_vide, t.*membre)) return;
            e.cle(cle);
            formuler_json(e, TypeJson<M>{}, t.*membre);
        };
    }
    return c;
}

// A member that keeps its value when the key is missing.
template <class T, class M>
ChampJson<T> champ_defaut(std::string_view cle, M T::*membre, AuVide au_vide = AuVide::ecrit) {
    return champ(cle, membre, SiAbsent::defaut, au_vide);
}

enum class FormeEnregistrement {
    objet,             // a JSON object only
    objet_ou_tableau,  // also an array of the members in field order
};

// Reads a record described by its fields. From an object: keys in the text's order, unknown keys skipped,
// a field met twice is "duplicate field `x`", the first fault ends the read, then missing keys in field
// order. From an array (when admitted): elements in field order. `attendu` names the record in type
// faults, e.g. "struct Reglages".
template <class T>
ResultatLecture lire_enregistrement(const Json& v, T& cible, const ContexteLecture& ctx,
                                    std::string_view attendu, std::span<const ChampJson<T>> champs,
                                    FormeEnregistrement forme = FormeEnregistrement::objet);
template <class T>
ResultatLecture lire_enregistrement(const Json& v, T& cible, const ContexteLecture& ctx,
                                    std::string_view attendu, std::initializer_list<ChampJson<T>> champs,
                                    FormeEnregistrement forme = FormeEnregistrement::objet) {
    return lire_enregistrement(v, cible, ctx, attendu,
                               std::span<const ChampJson<T>>(champs.begin(), champs.size()), forme);
}

// Reads a record with the reader it keeps as a value.
template <class T>
ResultatLecture lire_enregistrement(const Json& v, T& cible, const ContexteLecture& ctx,
                                    const EnregistrementJson<T>& enregistrement,
                                    FormeEnregistrement forme = FormeEnregistrement::objet) {
    return lire_enregistrement(v, cible, ctx, enregistrement.attendu,
                               std::span<const ChampJson<T>>(enregistrement.champs), forme);
}

// ---- Entry points.

// A value of type T read from a JSON value, starting from `initial` (members with SiAbsent::defaut keep it).
template <class T>
std::expected<T, std::string> lire_valeur_json(const Json& v, T initial = T{},
                                               const ContexteLecture& ctx = {}) {
    auto r = lire_json(v, initial, ctx);
    if (!r) return std::unexpected(std::move(r.error()));
    return initial;
}

// A value of type T read from a whole JSON text (strict parsing: trailing text refused, duplicate keys
// refused or left to the readers); every fault ends with " at line {} column {}".
template <class T>
std::expected<T, std::string> lire_texte_json(std::string_view texte, T initial = T{},
                                              DoublonsJson doublons = DoublonsJson::refuses) {
    auto doc = DocumentJson::analyser(texte, doublons);
    if (!doc) return std::unexpected(std::move(doc.error()));
    return lire_valeur_json<T>(doc->racine(), std::move(initial), ContexteLecture(doc->positions()));
}

// ---- Template definitions.

template <class T>
ResultatLecture lire_json(const Json& v, std::optional<T>& cible, const ContexteLecture& ctx) {
    if (v.is_null()) {
        cible.reset();
        return {};
    }
    T valeur{};
    auto r = lire_json(v, valeur, ctx);
    if (!r) return r;
    cible = std::move(valeur);
    return {};
}

template <class T>
ResultatLecture lire_json(const Json& v, std::vector<T>& cible, const ContexteLecture& ctx) {
    if (!v.is_array()) return ctx.type_invalide(v, "a sequence");
    std::vector<T> elements;
    elements.reserve(v.size());
    for (const auto& e : v) {
        T valeur{};
        auto r = lire_json(e, valeur, ctx);
        if (!r) return r;
        elements.push_back(std::move(valeur));
    }
    cible = std::move(elements);
    return {};
}

template <class A, class B>
ResultatLecture lire_json(const Json& v, std::pair<A, B>& cible, const ContexteLecture& ctx) {
    static constexpr std::string_view attendu = "a tuple of size 2";
    if (!v.is_array()) return ctx.type_invalide(v, attendu);
    std::pair<A, B> paire{};
    if (v.size() < 1) return ctx.erreur(v, longueur_invalide(0, attendu));
    if (auto r = lire_json(v[0], paire.first, ctx); !r) return r;
    if (v.size() < 2) return ctx.erreur(v, longueur_invalide(1, attendu));
    if (auto r = lire_json(v[1], paire.second, ctx); !r) return r;
    if (v.size() > 2) return ctx.erreur(v, longueur_invalide(v.size(), "fewer elements in array"));
    cible = std::move(paire);
    return {};
}

template <class T>
ResultatLecture lire_json(const Json& v, std::map<std::string, T>& cible, const ContexteLecture& ctx) {
    if (!v.is_object()) return ctx.type_invalide(v, "a map");
    std::map<std::string, T> valeurs;
    for (const auto& [cle, membre] : v.get_ref<const Json::object_t&>()) {
        T valeur{};
        auto r = lire_json(membre, valeur, ctx);
        if (!r) return r;
        valeurs.insert_or_assign(cle, std::move(valeur));
    }
    cible = std::move(valeurs);
    return {};
}

template <class E>
ResultatLecture lire_mot(const Json& v, E& cible, const ContexteLecture& ctx,
                         std::span<const MotJson<E>> mots) {
    if (v.is_object()) return ctx.type_invalide(v, "a string");
    if (!v.is_string()) return ctx.type_invalide(v, "string or map");
    const auto& mot = v.get_ref<const std::string&>();
    for (const auto& m : mots) {
        if (m.mot == mot) {
            cible = m.valeur;
            return {};
        }
    }
    std::vector<std::string_view> liste;
    liste.reserve(mots.size());
    for (const auto& m : mots)
        liste.push_back(m.mot);
    return ctx.erreur(v, variante_inconnue(mot, liste));
}

template <class T>
ResultatLecture lire_enregistrement(const Json& v, T& cible, const ContexteLecture& ctx,
                                    std::string_view attendu, std::span<const ChampJson<T>> champs,
                                    FormeEnregistrement forme) {
    if (v.is_object()) {
        std::vector<bool> lus(champs.size(), false);
        // The members themselves: a tree parsed with DoublonsJson::gardes may hold a key twice.
        for (const auto& [cle, membre] : v.get_ref<const Json::object_t&>()) {
            for (std::size_t i = 0; i < champs.size(); ++i) {
                if (champs[i].cle != cle) continue;
                if (lus[i]) return ctx.erreur_de_cle(membre, champ_double(cle));
                if (auto r = champs[i].lire(membre, cible, ctx); !r) return r;
                lus[i] = true;
                break;
            }
        }
        for (std::size_t i = 0; i < champs.size(); ++i) {
            if (lus[i] || champs[i].si_absent == SiAbsent::defaut) continue;
            if (!champs[i].vider) return ctx.erreur(v, champ_manquant(champs[i].cle));
            champs[i].vider(cible);
        }
        return {};
    }
    if (v.is_array() && forme == FormeEnregistrement::objet_ou_tableau) {
        for (std::size_t i = 0; i < champs.size(); ++i) {
            if (i < v.size()) {
                if (auto r = champs[i].lire(v[i], cible, ctx); !r) return r;
            } else if (champs[i].si_absent != SiAbsent::defaut) {
                return ctx.erreur(
                    v, longueur_invalide(v.size(), attendu_enregistrement_tableau(attendu, champs.size())));
            }
        }
        if (v.size() > champs.size())
            return ctx.erreur(v, longueur_invalide(v.size(), "fewer elements in array"));
        return {};
    }
    return ctx.type_invalide(v, attendu);
}

}  // namespace tarvenn::commun
