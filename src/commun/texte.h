// Text helpers on UTF-8: decoding, validation, Unicode trim, cut to N scalar values, percent-decoding,
// and the control / white-space checks that keep such characters out of commands, addresses and file names.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::commun {

inline constexpr char32_t caractere_remplacement = U'\uFFFD';

// Reads the scalar value that starts at `pos` and moves `pos` past it. On an ill-formed sequence returns
// nothing and moves `pos` past its maximal subpart (at least one byte), as the Unicode standard recommends.
std::optional<char32_t> lire_scalaire(std::string_view texte, std::size_t& pos);

// Appends the UTF-8 form of a scalar value (surrogates and values above U+10FFFF become U+FFFD).
void ajouter_utf8(std::string& sortie, char32_t c);

bool est_utf8_valide(std::string_view texte);

// Each ill-formed sequence (maximal subpart) becomes one U+FFFD.
std::string utf8_avec_remplacement(std::string_view octets);

std::size_t compter_scalaires(std::string_view texte);

// Unicode White_Space property (the 25 characters of the Unicode database).
bool est_espace_blanc(char32_t c);
// General category Cc: U+0000–U+001F and U+007F–U+009F.
bool est_controle(char32_t c);
// The bidirectional formatting characters (marks, embeddings, overrides, isolates: U+061C, U+200E, U+200F,
// U+202A–U+202E, U+2066–U+2069), which turn the order a text is shown in.
bool est_controle_bidi(char32_t c);

// Removes leading and trailing White_Space characters. Invalid bytes are kept as text.
std::string_view rogner(std::string_view texte);
std::string_view rogner_debut(std::string_view texte);
std::string_view rogner_fin(std::string_view texte);

// At most `n` scalar values from the start (the whole text when it is shorter). Never splits a sequence.
std::string_view couper_scalaires(std::string_view texte, std::size_t n);
// The longest start of at most `octets` bytes that ends between two scalar values (valid UTF-8 expected).
std::string_view couper_octets(std::string_view texte, std::size_t octets);

// True when the text holds a control character or a White_Space character, or is not valid UTF-8.
bool contient_controle_ou_espace(std::string_view texte);
// True when the text holds a control character, or is not valid UTF-8.
bool contient_controle(std::string_view texte);

// Percent-decoding, byte level: every "%" followed by two hexadecimal digits (any case) becomes that byte;
// any other "%" stays as it is; "+" stays "+". The result may be any bytes.
std::string decoder_pourcent_octets(std::string_view texte);

enum class ErreurTexte { utf8_invalide };

// Strict: the decoded bytes must be valid UTF-8, else an error.
std::expected<std::string, ErreurTexte> decoder_pourcent(std::string_view texte);
// Lossy: each ill-formed sequence of the decoded bytes becomes U+FFFD.
std::string decoder_pourcent_avec_remplacement(std::string_view texte);

// ASCII lower case (other bytes unchanged).
std::string minuscules_ascii(std::string_view texte);

}  // namespace tarvenn::commun
