// A built page read from its folder (a build's interface/dist, or any page made for a measure), served by the
// application scheme under the same rules and security policy as the embedded table: its scripts come from
// the scheme itself, which the policy allows without their hashes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadre/schema_application.h"
#include "interface/configuration.h"

namespace tarvenn::banc {

class DossierPage final : public cadre::TableActifs {
  public:
    explicit DossierPage(std::filesystem::path racine) : racine_(std::move(racine)) {}
    std::optional<std::vector<unsigned char>> lire(std::string_view cle) const override {
        const auto fichier = racine_ / std::filesystem::path(cle).relative_path();
        if (cle.find("..") != std::string_view::npos || !std::filesystem::is_regular_file(fichier))
            return std::nullopt;
        std::ifstream f(fichier, std::ios::binary);
        return std::vector<unsigned char>{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string_view> empreintes(std::string_view) const override { return {}; }

  private:
    std::filesystem::path racine_;
};

// The source the scheme answers from for the page built in `racine`.
inline std::shared_ptr<const cadre::SourceRessources> source_dossier(std::filesystem::path racine) {
    return std::make_shared<cadre::SourceActifs>(std::make_shared<DossierPage>(std::move(racine)),
                                                 std::string(interface::politique_securite()));
}

}  // namespace tarvenn::banc
