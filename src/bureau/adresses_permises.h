// The rules an address must pass before the system opener gets it: telephone links and the listed outside
// sites, the paired firm's pages, and the update folder or download page. Each answers the form to open.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvenn {

inline constexpr const char* texte_adresse_refusee = "Adresse refusée.";
inline constexpr const char* texte_hors_cabinet =
    "Adresse refusée : elle n'appartient pas au cabinet appairé.";
inline constexpr const char* texte_hors_maj =
    "Adresse refusée : elle n'est pas sur le dossier des mises à jour.";

// The outside sites a page may open: the maker's two web domains, the practice-management product's, the
// electronic-signature service's two and the map service's.
std::span<const std::string_view> domaines_autorises();

// A "tel:" link of 7 to 24 bytes with only digits, "#", "*" and "+" after the scheme (opened as received),
// or an https address without credentials on an allowed domain or one of its sub-domains (opened in its
// re-serialised form). Otherwise "Adresse refusée.".
std::expected<std::string, std::string> lien_externe_permis(std::string_view texte);

// The paired firm's address itself, or below it after a "/", on the same scheme, host and port.
std::expected<std::string, std::string> adresse_cabinet_permise(std::string_view adresse_cabinet,
                                                                std::string_view texte);

// An address below the update folder (byte prefix, then scheme and host compared exactly), or, when
// `page_permise`, the download page exactly.
std::expected<std::string, std::string> adresse_maj_permise(std::string_view dossier, std::string_view page,
                                                            std::string_view texte, bool page_permise);

}  // namespace tarvenn
