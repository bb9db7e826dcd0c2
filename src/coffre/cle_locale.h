// The local key that seals the personal files of the data folder, kept in the vault: made at the first start,
// and made anew when another account takes the installation over, so that nothing sealed for the previous
// account opens with the key the next one uses.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "coffre/coffre.h"
#include "coffre/fichier_scelle.h"

namespace tarvenn::coffre {

inline constexpr std::string_view nom_cle_locale = "cle-chiffrement-locale";

// A new key drawn from the system's random source, stored in the vault in place of any earlier one; the
// vault's error text when it could not be stored (the earlier key then stays).
std::expected<CleScellement, std::string> creer_cle_locale(Coffre& coffre);

}  // namespace tarvenn::coffre
