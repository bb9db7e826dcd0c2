// The embedded interface assets as the build generates them: brotli streams sorted by key, and the hash
// texts of the scripts ("'sha256-…'") that the page's security policy lists.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tarvenn::interface {

struct ActifCompresse {
    std::string_view cle;      // request path, beginning with "/"
    std::string_view donnees;  // one raw brotli stream
    std::size_t taille;        // size of the decompressed asset
};

// Constant data: sorted by key, nothing built before the first lookup.
std::span<const ActifCompresse> actifs_compresses();
std::span<const std::string_view> empreintes_scripts();

}  // namespace tarvenn::interface
