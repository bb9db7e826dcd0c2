// Text shaping shared by the identification readers: white-space runs collapsed, ends trimmed, and cuts to a
// number of Unicode scalar values with or without a closing ellipsis.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::dorsaline {

// Every run of Unicode white space becomes one space; both ends trimmed.
std::string resserrer_espaces(std::string_view texte);

// At most `n` scalar values; a longer text keeps n - 1 of them followed by "…".
std::string couper_avec_points(std::string_view texte, std::size_t n);

// At most `n` scalar values, no mark added.
std::string couper(std::string_view texte, std::size_t n);

// ASCII letters upper-cased, other bytes unchanged.
std::string majuscules_ascii(std::string_view texte);

// The words of the first name, then of the last name, joined by single spaces; nothing without a word. The
// name is a person's name as a call's line shows it: over its bound it is cut at a word's end and marked
// (`borner_nom`), so a caller, the history and the directories never show more than that bound.
std::optional<std::string> assembler_nom(const std::optional<std::string>& prenom,
                                         const std::optional<std::string>& nom);

}  // namespace tarvenn::dorsaline
