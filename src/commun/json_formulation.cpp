/*
 * Builds the texts of JSON reading faults with functions that share no mutable state, and
 * recognises those texts again to put French words before them. The value found goes through
 * decrire_trouve, which calls on the float and quoting helpers, and from there into type_invalide.
 * mots_faute knows a fault only by its leading words, so a builder's wording and its row in that
 * table must change together. A position goes at the end of a message, which leaves those leading
 * words intact.
 */
#include "commun/json_formulation.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <nlohmann/json.hpp>

#include "commun/texte.h"

namespace tarvenn::commun {

namespace {

// Characters shown escaped in a quoted text: controls, format and private-use characters, unassigned code
// points, separators other than the plain space; a combining mark at the very start.
bool a_echapper(char32_t c, bool premier) {
    // The general category decides: U+200B, a format character, is escaped, while an accented
    // letter passes through.
    const auto genre = u_charType(static_cast<UChar32>(c));
    switch (genre) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        case U_SPACE_SEPARATOR:
            // A no-break space (U+00A0) is escaped here, since it would look like a plain space.
            return c != U' ';
        default:
            // A leading mark would attach to the opening quote; further on it has a character of
            // the text before it.
            return premier && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
    }
}

}  // namespace

// NaN and the infinities leave first because their text has no exponent, which the digit split
// relies on.
std::string texte_flottant(double valeur) {
    if (std::isnan(valeur)) return "NaN";
    if (std::isinf(valeur)) return valeur < 0 ? "-inf" : "inf";
    // Shortest digits that read back to the same value, then written out without an exponent.
    char tampon[64];
    // Without a precision, to_chars gives the shortest round-trip form, at most 24 characters for
    // a double, so the buffer suffices. It writes no terminating zero, hence the view bounded by
    // res.ptr.
    const auto res = std::to_chars(tampon, tampon + sizeof tampon, valeur, std::chars_format::scientific);
    std::string_view sci(tampon, static_cast<std::size_t>(res.ptr - tampon));
    std::string signe;
    // The sign is taken from the text, not from a comparison with zero, so -0.0 keeps it.
    if (sci.front() == '-') {
        signe = "-";
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string chiffres;
    for (char c : sci.substr(0, e)) {
        if (c != '.') chiffres.push_back(c);
    }
    int exposant = 0;
    // from_chars accepts a minus but not a plus, so the plus is skipped: "e+01" gives 1, "e-02"
    // gives -2.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exposant);
    // Value = 0.chiffres × 10^(exposant+1)
    const int point = exposant + 1;
    // point counts the digits before the decimal point. 0.05 is 5e-02, point -1: one zero goes
    // before the 5. 70 is 7e+01, point 2: one zero follows the 7. 12.5 is 1.25e+01, point 2: 125
    // splits into 12 and 5.
    std::string entier, fraction;
    if (point <= 0) {
        entier = "0";
        fraction = std::string(static_cast<std::size_t>(-point), '0') + chiffres;
    } else if (static_cast<std::size_t>(point) >= chiffres.size()) {
        entier = chiffres + std::string(static_cast<std::size_t>(point) - chiffres.size(), '0');
    } else {
        entier = chiffres.substr(0, static_cast<std::size_t>(point));
        fraction = chiffres.substr(static_cast<std::size_t>(point));
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    // A whole value keeps its ".0", so a fault shows 70.0 as a float and not as the integer 70.
    if (fraction.empty()) fraction = "0";
    return signe + entier + "." + fraction;
}

std::string texte_cite(std::string_view texte) {
    std::string sortie = "\"";
    bool premier = true;
    // The loop has no step of its own: lire_scalaire must move i forward, even when it yields no
    // character, or the loop would not end.
    for (std::size_t i = 0; i < texte.size();) {
        const std::size_t debut = i;
        const auto c = lire_scalaire(texte, i);
        if (!c) {
            // Undecodable input becomes an escape written out in ASCII, so a real U+FFFD in the
            // text, copied as it is, stays distinct from it.
            sortie += "\\u{fffd}";
        } else if (*c == U'"') {
            sortie += "\\\"";
        } else if (*c == U'\\') {
            sortie += "\\\\";
        } else if (*c == U'\t') {
            sortie += "\\t";
        } else if (*c == U'\r') {
            sortie += "\\r";
        } else if (*c == U'\n') {
            sortie += "\\n";
        } else if (*c == 0) {
            sortie += "\\0";
        } else if (a_echapper(*c, premier)) {
            sortie += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
        } else {
            sortie.append(texte.substr(debut, i - debut));
        }
        premier = false;
    }
    sortie += '"';
    return sortie;
}

// Scalars are described with their value, lists and objects by their kind alone, so a large tree
// cannot swell the message.
std::string decrire_trouve(const Json& valeur) {
    switch (valeur.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", valeur.get<bool>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", valeur.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", valeur.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", texte_flottant(valeur.get<double>()));
        case Json::value_t::string:
            return "string " + texte_cite(valeur.get_ref<const std::string&>());
        case Json::value_t::array:
        case Json::value_t::binary:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::discarded:
            break;
    }
    return "unit value";
}

std::string type_invalide(const Json& trouve, std::string_view attendu) {
    return fmt::format("invalid type: {}, expected {}", decrire_trouve(trouve), attendu);
}

std::string entier_invalide(std::int64_t valeur, std::string_view attendu) {
    return fmt::format("invalid value: integer `{}`, expected {}", valeur, attendu);
}

// Separate from the signed overload so that values above the signed 64-bit maximum print
// unchanged.
std::string entier_invalide(std::uint64_t valeur, std::string_view attendu) {
    return fmt::format("invalid value: integer `{}`, expected {}", valeur, attendu);
}

// The rejected word goes in raw, without the escapes of texte_cite.
std::string variante_inconnue(std::string_view mot, std::span<const std::string_view> mots) {
    if (mots.empty()) return fmt::format("unknown variant `{}`, there are no variants", mot);
    std::string attendu;
    if (mots.size() == 1) {
        attendu = fmt::format("`{}`", mots[0]);
    } else if (mots.size() == 2) {
        attendu = fmt::format("`{}` or `{}`", mots[0], mots[1]);
    } else {
        attendu = "one of ";
        for (std::size_t i = 0; i < mots.size(); ++i) {
            if (i > 0) attendu += ", ";
            attendu += fmt::format("`{}`", mots[i]);
        }
    }
    return fmt::format("unknown variant `{}`, expected {}", mot, attendu);
}

std::string champ_manquant(std::string_view cle) {
    return fmt::format("missing field `{}`", cle);
}

std::string champ_double(std::string_view cle) {
    return fmt::format("duplicate field `{}`", cle);
}

std::string champ_inconnu(std::string_view cle) {
    return fmt::format("unknown field `{}`", cle);
}

std::string longueur_invalide(std::size_t longueur, std::string_view attendu) {
    return fmt::format("invalid length {}, expected {}", longueur, attendu);
}

std::string caracteres_en_trop() {
    return "trailing characters";
}

// The returned view points into the static table, so it outlives the message. No row's prefix
// begins another's, so the order of the rows does not matter.
std::optional<std::string_view> mots_faute(std::string_view message) {
    // Each fault's leading words above, with their French; a record's own reader words its faults alike
    // ("invalid type for `x`, …", "expected struct X").
    static constexpr std::pair<std::string_view, std::string_view> fautes[] = {
        {"invalid type", "type de valeur inattendu"}, {"expected struct ", "type de valeur inattendu"},
        {"invalid value:", "valeur hors des bornes"}, {"unknown variant ", "valeur inconnue"},
        {"missing field ", "membre manquant"},        {"duplicate field ", "membre en double"},
        {"unknown field ", "membre inconnu"},         {"invalid length ", "longueur inattendue"},
        {"trailing characters", "caractères en trop"},
    };
    for (const auto& [debut, francais] : fautes)
        if (message.starts_with(debut)) return francais;
    return std::nullopt;
}

std::string faute_en_francais(std::string_view message) {
    if (const auto francais = mots_faute(message)) return fmt::format("{} ({})", *francais, message);
    return std::string(message);
}

std::string avec_position(std::string_view message, std::size_t ligne, std::size_t colonne) {
    return fmt::format("{} at line {} column {}", message, ligne, colonne);
}

// Only a count of 1 takes the singular; 0 gives "0 elements".
std::string attendu_enregistrement_tableau(std::string_view attendu, std::size_t champs) {
    return fmt::format("{} with {} element{}", attendu, champs, champs == 1 ? "" : "s");
}

}  // namespace tarvenn::commun
