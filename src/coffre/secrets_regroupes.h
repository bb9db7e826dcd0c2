// The grouped vault item: one compact JSON object from secret name to secret text, its reading (any fault is
// the one corruption text) and its writing.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace tarvenn::coffre {

using TableSecrets = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view texte_secrets_corrompus = "coffre illisible : secrets regroupés corrompus";

// A JSON object whose values are all texts (a name given twice keeps the later value); anything else gives
// texte_secrets_corrompus.
std::expected<TableSecrets, std::string> lire_secrets_regroupes(std::string_view texte);

// The compact JSON object of the table.
std::string json_secrets_regroupes(const TableSecrets& table);

}  // namespace tarvenn::coffre
