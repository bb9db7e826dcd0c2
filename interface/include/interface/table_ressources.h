// The table of pages and assets embedded in the program, served under the application scheme:
// exact-match lookup over the generated brotli streams, decompressed anew at each request.
#pragma once

#include "cadre/ressources.h"

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarvenn::interface {

class TableEmbarquee final : public cadre::TableActifs {
  public:
    std::optional<std::vector<unsigned char>> lire(std::string_view cle) const override;
    std::vector<std::string_view> empreintes(std::string_view cle) const override;
};

// Decompresses one brotli stream into a fresh buffer; nothing on a damaged stream.
std::optional<std::vector<unsigned char>> decompresser(std::string_view flux, std::size_t taille_attendue);

// The source the application scheme answers from: the embedded table under the configured policy.
std::shared_ptr<const cadre::SourceRessources> table_ressources();

}  // namespace tarvenn::interface
