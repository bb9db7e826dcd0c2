// Store items kept in one private file (0600) as a JSON object from item name to text, written atomically.
// It stands in for the session keyring in banc and the tests; the product never chooses it.
#pragma once

#include <filesystem>
#include <memory>

#include "coffre/magasin_elements.h"

namespace tarvenn::coffre {

std::unique_ptr<MagasinElements> creer_magasin_fichier(const std::filesystem::path& fichier);

}  // namespace tarvenn::coffre
