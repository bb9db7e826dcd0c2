/*
 * Reads single JSON values into C++ types and turns a mismatch into a fault text, placed in the
 * source when the context holds positions. Each reader here checks the value's kind before
 * assigning, so a fault leaves the target as it was. The integer readers share lire_entier, and
 * faults go back through ContexteLecture, which picks the start or the end of the node.
 */
#include "commun/json_lecture.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace tarvenn::commun {

namespace {

// nom is the type name shown in faults, while the bounds come from N; the two must agree.
template <class N>
ResultatLecture lire_entier(const Json& v, N& cible, const ContexteLecture& ctx, std::string_view nom) {
    using limites = std::numeric_limits<N>;
    // This test must come first: is_number_integer is also true for unsigned values, and reading
    // one above the signed maximum as int64 would change it. For an i8, 200 exceeds 127 and is
    // refused.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (std::cmp_greater(u, limites::max())) return ctx.erreur(v, entier_invalide(u, nom));
        cible = static_cast<N>(u);
        return {};
    }
    // Negative numbers arrive here, as do signed ones built in memory. std::cmp_less compares true
    // values; a plain comparison of -1 with the u64 minimum would convert -1 to a huge number and
    // let it pass.
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (std::cmp_less(i, limites::min()) || std::cmp_greater(i, limites::max()))
            return ctx.erreur(v, entier_invalide(i, nom));
        cible = static_cast<N>(i);
        return {};
    }
    // Floats (70.0, 1e2, integers past 64 bits) are refused even when their value is whole.
    return ctx.type_invalide(v, nom);
}

}  // namespace

// An offset comes from positions_, so a non-null decalage implies that positions_ is set. Without
// one the message stays bare.
std::unexpected<std::string> ContexteLecture::a_la_position(std::string message,
                                                            const std::size_t* decalage) const {
    if (decalage == nullptr) return std::unexpected(std::move(message));
    const auto lc = positions_->ligne_colonne(*decalage);
    return std::unexpected(avec_position(message, lc.ligne, lc.colonne));
}

std::unexpected<std::string> ContexteLecture::place(const Json& noeud, std::string message,
                                                    bool au_debut) const {
    // A context without positions and a node without a known extent end alike, with the bare
    // message.
    const EtendueJson* e = positions_ == nullptr ? nullptr : positions_->etendue(noeud);
    if (e == nullptr) return std::unexpected(std::move(message));
    return a_la_position(std::move(message), au_debut ? &e->debut : &e->fin);
}

std::unexpected<std::string> ContexteLecture::erreur_de_cle(const Json& valeur_du_membre,
                                                            std::string message) const {
    // The key is found through its member's value, so a key given twice is placed at the
    // occurrence in question.
    return a_la_position(std::move(message),
                         positions_ == nullptr ? nullptr : positions_->fin_de_cle(valeur_du_membre));
}

// Placed at the node's end: a missing field is reported where its object closes.
std::unexpected<std::string> ContexteLecture::erreur(const Json& noeud, std::string message) const {
    return place(noeud, std::move(message), false);
}

// The commun:: prefix is needed, because this member hides the free function of the same name.
std::unexpected<std::string> ContexteLecture::type_invalide(const Json& noeud,
                                                            std::string_view attendu) const {
    // A list or an object is recognised by its opening bracket, before it is read; any other value after.
    return place(noeud, commun::type_invalide(noeud, attendu), noeud.is_array() || noeud.is_object());
}

// Null is refused, not read as an empty text; only an optional target accepts it as none.
ResultatLecture lire_json(const Json& v, std::string& cible, const ContexteLecture& ctx) {
    if (!v.is_string()) return ctx.type_invalide(v, "a string");
    cible = v.get_ref<const std::string&>();
    return {};
}

// Nothing is converted: 0, 1 and "true" are refused.
ResultatLecture lire_json(const Json& v, bool& cible, const ContexteLecture& ctx) {
    if (!v.is_boolean()) return ctx.type_invalide(v, "a boolean");
    cible = v.get<bool>();
    return {};
}

ResultatLecture lire_json(const Json& v, std::uint8_t& cible, const ContexteLecture& ctx) {
    return lire_entier(v, cible, ctx, "u8");
}
ResultatLecture lire_json(const Json& v, std::int8_t& cible, const ContexteLecture& ctx) {
    return lire_entier(v, cible, ctx, "i8");
}
ResultatLecture lire_json(const Json& v, std::uint16_t& cible, const ContexteLecture& ctx) {
    return lire_entier(v, cible, ctx, "u16");
}
ResultatLecture lire_json(const Json& v, std::int16_t& cible, const ContexteLecture& ctx) {
    return lire_entier(v, cible, ctx, "i16");
}
ResultatLecture lire_json(const Json& v, std::uint32_t& cible, const ContexteLecture& ctx) {
    return lire_entier(v, cible, ctx, "u32");
}
ResultatLecture lire_json(const Json& v, std::int32_t& cible, const ContexteLecture& ctx) {
    return lire_entier(v, cible, ctx, "i32");
}
ResultatLecture lire_json(const Json& v, std::uint64_t& cible, const ContexteLecture& ctx) {
    return lire_entier(v, cible, ctx, "u64");
}
ResultatLecture lire_json(const Json& v, std::int64_t& cible, const ContexteLecture& ctx) {
    return lire_entier(v, cible, ctx, "i64");
}

// Integers are accepted too, so 70 reads as 70.0; beyond 2^53 they may be rounded.
ResultatLecture lire_json(const Json& v, double& cible, const ContexteLecture& ctx) {
    if (!v.is_number()) return ctx.type_invalide(v, "f64");
    cible = v.get<double>();
    return {};
}

// Cannot give a fault, so the context goes unused; the whole subtree is copied.
ResultatLecture lire_json(const Json& v, Json& cible, const ContexteLecture&) {
    cible = v;
    return {};
}

// Must format as the Instant overload of formuler_json does, since both promise the same text.
Json ecrire_json(TypeJson<Instant>, const Instant& v) {
    return Json(formater_rfc3339(v, Decimales::selon_besoin));
}

ResultatLecture lire_json(const Json& v, Instant& cible, const ContexteLecture& ctx) {
    if (!v.is_string()) return ctx.type_invalide(v, "an RFC 3339 formatted date and time string");
    auto instant = lire_rfc3339(v.get_ref<const std::string&>(), LectureRfc3339::utc_admis);
    // A string that is not a valid date keeps the date parser's own message, placed at the end of
    // the string.
    if (!instant) return ctx.erreur(v, std::move(instant.error()));
    cible = *instant;
    return {};
}

}  // namespace tarvenn::commun
