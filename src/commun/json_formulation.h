// Wording of JSON reading faults: the texts that reach the user when a settings value or a command argument
// does not have the expected form ("invalid type: …", "missing field `…`", …), byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "commun/json.h"

namespace tarvenn::commun {

// What was found: "null", "boolean `true`", "integer `5`", "floating point `70.0`", "string \"abc\"",
// "sequence", "map".
std::string decrire_trouve(const Json& valeur);

// "invalid type: {found}, expected {expected}"
std::string type_invalide(const Json& trouve, std::string_view attendu);
// "invalid value: integer `256`, expected u8"
std::string entier_invalide(std::int64_t valeur, std::string_view attendu);
std::string entier_invalide(std::uint64_t valeur, std::string_view attendu);
// "unknown variant `Clair`, expected one of `systeme`, `clair`, `sombre`" (one word: "expected `a`";
// two: "expected `a` or `b`"; none: "there are no variants")
std::string variante_inconnue(std::string_view mot, std::span<const std::string_view> mots);
// "missing field `x`"
std::string champ_manquant(std::string_view cle);
// "duplicate field `x`"
std::string champ_double(std::string_view cle);
// "unknown field `x`"
std::string champ_inconnu(std::string_view cle);
// "invalid length 1, expected a tuple of size 2"
std::string longueur_invalide(std::size_t longueur, std::string_view attendu);
// "trailing characters"
std::string caracteres_en_trop();
// The French words of a reading fault above ("membre inconnu" for "unknown field `x`"); none for another text.
std::optional<std::string_view> mots_faute(std::string_view message);
// A reading fault said to the user, French first and the fault's own words after: "membre inconnu (unknown
// field `x`)". A text that is none of the faults above is given back as it is.
std::string faute_en_francais(std::string_view message);

// " at line {} column {}" appended to a message read from a text.
std::string avec_position(std::string_view message, std::size_t ligne, std::size_t colonne);

// "struct Reglages with 33 elements": what a record read from an array expects.
std::string attendu_enregistrement_tableau(std::string_view attendu, std::size_t champs);

// Plain decimal writing of a float, always with a point: 70.0, 100.0, 0.5, -0.0, 1e21 → "1000…0.0".
std::string texte_flottant(double valeur);
// A text between double quotes with the escapes a debug view uses: \" \\ \t \r \n \0 and \u{…} for other
// controls and invisible characters.
std::string texte_cite(std::string_view texte);

}  // namespace tarvenn::commun
