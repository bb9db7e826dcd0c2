// What a record's field table (commun/json_lecture.h) must cover, checked from the record types themselves:
// starting from a stored type, every record reached through its members (inside std::optional, lists and
// maps too) is visited once, with how many members it has and what its table holds. A member added to a
// record without its row, a row that cannot write its member, or a member whose type is a record with no
// table, all show here, wherever the record lies below the stored type.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "commun/json_lecture.h"

namespace tarvenn::essai {

// A record's members, counted: the most values its braces take, each turning into any member's type.
struct Quelconque {
    template <class U>
    operator U() const;
};
template <class T, class... A>
constexpr std::size_t nombre_membres() {
    if constexpr (requires { T{A{}..., Quelconque{}}; })
        return nombre_membres<T, A..., Quelconque>();
    else
        return sizeof...(A);
}

// The types of a record's members, in order, read off a structured binding of as many names.
template <class... M>
std::type_identity<std::tuple<std::remove_cvref_t<M>...>> types_de(M&...);

inline constexpr std::size_t membres_lies_max = 40;

#define TARVENN_NOMS_1 m1
#define TARVENN_NOMS_2 TARVENN_NOMS_1, m2
#define TARVENN_NOMS_3 TARVENN_NOMS_2, m3
#define TARVENN_NOMS_4 TARVENN_NOMS_3, m4
#define TARVENN_NOMS_5 TARVENN_NOMS_4, m5
#define TARVENN_NOMS_6 TARVENN_NOMS_5, m6
#define TARVENN_NOMS_7 TARVENN_NOMS_6, m7
#define TARVENN_NOMS_8 TARVENN_NOMS_7, m8
#define TARVENN_NOMS_9 TARVENN_NOMS_8, m9
#define TARVENN_NOMS_10 TARVENN_NOMS_9, m10
#define TARVENN_NOMS_11 TARVENN_NOMS_10, m11
#define TARVENN_NOMS_12 TARVENN_NOMS_11, m12
#define TARVENN_NOMS_13 TARVENN_NOMS_12, m13
#define TARVENN_NOMS_14 TARVENN_NOMS_13, m14
#define TARVENN_NOMS_15 TARVENN_NOMS_14, m15
#define TARVENN_NOMS_16 TARVENN_NOMS_15, m16
#define TARVENN_NOMS_17 TARVENN_NOMS_16, m17
#define TARVENN_NOMS_18 TARVENN_NOMS_17, m18
#define TARVENN_NOMS_19 TARVENN_NOMS_18, m19
#define TARVENN_NOMS_20 TARVENN_NOMS_19, m20
#define TARVENN_NOMS_21 TARVENN_NOMS_20, m21
#define TARVENN_NOMS_22 TARVENN_NOMS_21, m22
#define TARVENN_NOMS_23 TARVENN_NOMS_22, m23
#define TARVENN_NOMS_24 TARVENN_NOMS_23, m24
#define TARVENN_NOMS_25 TARVENN_NOMS_24, m25
#define TARVENN_NOMS_26 TARVENN_NOMS_25, m26
#define TARVENN_NOMS_27 TARVENN_NOMS_26, m27
#define TARVENN_NOMS_28 TARVENN_NOMS_27, m28
#define TARVENN_NOMS_29 TARVENN_NOMS_28, m29
#define TARVENN_NOMS_30 TARVENN_NOMS_29, m30
#define TARVENN_NOMS_31 TARVENN_NOMS_30, m31
#define TARVENN_NOMS_32 TARVENN_NOMS_31, m32
#define TARVENN_NOMS_33 TARVENN_NOMS_32, m33
#define TARVENN_NOMS_34 TARVENN_NOMS_33, m34
#define TARVENN_NOMS_35 TARVENN_NOMS_34, m35
#define TARVENN_NOMS_36 TARVENN_NOMS_35, m36
#define TARVENN_NOMS_37 TARVENN_NOMS_36, m37
#define TARVENN_NOMS_38 TARVENN_NOMS_37, m38
#define TARVENN_NOMS_39 TARVENN_NOMS_38, m39
#define TARVENN_NOMS_40 TARVENN_NOMS_39, m40
#define TARVENN_LIER(n)                         \
    else if constexpr (nombre == n) {           \
        auto& [TARVENN_NOMS_##n] = r;           \
        return types_de(TARVENN_NOMS_##n);      \
    }

template <class R>
auto types_membres(R& r) {
    constexpr std::size_t nombre = nombre_membres<R>();
    static_assert(nombre >= 1 && nombre <= membres_lies_max, "record with too many members for this check");
    if constexpr (false) {
    }
    TARVENN_LIER(1)
    TARVENN_LIER(2)
    TARVENN_LIER(3)
    TARVENN_LIER(4)
    TARVENN_LIER(5)
    TARVENN_LIER(6)
    TARVENN_LIER(7)
    TARVENN_LIER(8)
    TARVENN_LIER(9)
    TARVENN_LIER(10)
    TARVENN_LIER(11)
    TARVENN_LIER(12)
    TARVENN_LIER(13)
    TARVENN_LIER(14)
    TARVENN_LIER(15)
    TARVENN_LIER(16)
    TARVENN_LIER(17)
    TARVENN_LIER(18)
    TARVENN_LIER(19)
    TARVENN_LIER(20)
    TARVENN_LIER(21)
    TARVENN_LIER(22)
    TARVENN_LIER(23)
    TARVENN_LIER(24)
    TARVENN_LIER(25)
    TARVENN_LIER(26)
    TARVENN_LIER(27)
    TARVENN_LIER(28)
    TARVENN_LIER(29)
    TARVENN_LIER(30)
    TARVENN_LIER(31)
    TARVENN_LIER(32)
    TARVENN_LIER(33)
    TARVENN_LIER(34)
    TARVENN_LIER(35)
    TARVENN_LIER(36)
    TARVENN_LIER(37)
    TARVENN_LIER(38)
    TARVENN_LIER(39)
    TARVENN_LIER(40)
}

#undef TARVENN_LIER
#undef TARVENN_NOMS_1
#undef TARVENN_NOMS_2
#undef TARVENN_NOMS_3
#undef TARVENN_NOMS_4
#undef TARVENN_NOMS_5
#undef TARVENN_NOMS_6
#undef TARVENN_NOMS_7
#undef TARVENN_NOMS_8
#undef TARVENN_NOMS_9
#undef TARVENN_NOMS_10
#undef TARVENN_NOMS_11
#undef TARVENN_NOMS_12
#undef TARVENN_NOMS_13
#undef TARVENN_NOMS_14
#undef TARVENN_NOMS_15
#undef TARVENN_NOMS_16
#undef TARVENN_NOMS_17
#undef TARVENN_NOMS_18
#undef TARVENN_NOMS_19
#undef TARVENN_NOMS_20
#undef TARVENN_NOMS_21
#undef TARVENN_NOMS_22
#undef TARVENN_NOMS_23
#undef TARVENN_NOMS_24
#undef TARVENN_NOMS_25
#undef TARVENN_NOMS_26
#undef TARVENN_NOMS_27
#undef TARVENN_NOMS_28
#undef TARVENN_NOMS_29
#undef TARVENN_NOMS_30
#undef TARVENN_NOMS_31
#undef TARVENN_NOMS_32
#undef TARVENN_NOMS_33
#undef TARVENN_NOMS_34
#undef TARVENN_NOMS_35
#undef TARVENN_NOMS_36
#undef TARVENN_NOMS_37
#undef TARVENN_NOMS_38
#undef TARVENN_NOMS_39
#undef TARVENN_NOMS_40

template <class R>
using MembresDe = typename decltype(types_membres(std::declval<R&>()))::type;

// One record met on the way.
struct EnregistrementVu {
    std::string nom;                // its table's name
    std::size_t membres = 0;        // its members
    std::vector<std::string> cles;  // its table's keys, in order
    bool tout_ecrit = true;         // every row writes its member, into a tree and into a text
};

struct Parcours {
    std::vector<EnregistrementVu> enregistrements;
    std::vector<std::string> sans_table;  // member types that are classes with no table nor writer
    bool vu(const std::string& nom) const {
        for (const auto& e : enregistrements)
            if (e.nom == nom) return true;
        return false;
    }
};

template <class T>
inline constexpr bool est_dictionnaire = false;
template <class T>
inline constexpr bool est_dictionnaire<std::map<std::string, T>> = true;

template <class T>
void parcourir(Parcours& p);

template <class R, class... M>
void parcourir_membres(Parcours& p, std::type_identity<std::tuple<M...>>) {
    (parcourir<M>(p), ...);
}

template <class T>
void parcourir(Parcours& p) {
    using commun::TypeJson;
    if constexpr (commun::est_optionnel<T> || commun::est_liste<T>) {
        parcourir<typename T::value_type>(p);
    } else if constexpr (est_dictionnaire<T>) {
        parcourir<typename T::mapped_type>(p);
    } else if constexpr (std::is_class_v<T> && requires { enregistrement_json(TypeJson<T>{}); }) {
        const auto& table = enregistrement_json(TypeJson<T>{});
        const std::string nom(table.nom());
        if (p.vu(nom)) return;
        EnregistrementVu e{nom, nombre_membres<T>(), {}, true};
        for (const auto& c : table.champs) {
            e.cles.emplace_back(c.cle);
            e.tout_ecrit = e.tout_ecrit && c.ecrire && c.formuler;
        }
        p.enregistrements.push_back(std::move(e));
        parcourir_membres<T>(p, std::type_identity<MembresDe<T>>{});
    } else if constexpr (std::is_class_v<T> && !(commun::EcritJson<T> && commun::FormuleJson<T>)) {
        p.sans_table.emplace_back(typeid(T).name());
    }
}

// The records reached from T.
template <class T>
Parcours parcourir_depuis() {
    Parcours p;
    parcourir<T>(p);
    return p;
}

}  // namespace tarvenn::essai
