// Links found in a message text, brought to one normal form ({scheme}://{host}{path}), with the short
// identifier, host and look-up variants that screening and message fingerprints use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvenn::chiffrement {

inline constexpr std::size_t longueur_max_hote = 253;

// A position in a text borrowed from the caller; `lien_suivant` moves it past the words it reads.
struct CurseurLiens {
    std::string_view texte;
    std::size_t position = 0;
};

// The next link of the text in normal form, or none once the text is read to its end.
std::optional<std::string> lien_suivant(CurseurLiens& curseur);

// Every link in order of appearance, duplicates kept.
std::vector<std::string> liens_du_texte(std::string_view texte);

// The first 8 lower-case hexadecimal digits of SHA-256 over the link's bytes.
std::string identifiant_lien(std::string_view lien);

// The text between the first "://" and the next "://" (or the end), up to its first "/" or "?"; empty
// without "://".
std::string hote_du_lien(std::string_view lien);

// The link itself, then "https://{host}/" when that differs from it.
std::vector<std::string> variantes_lien(std::string_view lien);

}  // namespace tarvenn::chiffrement
