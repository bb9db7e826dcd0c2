// A private folder under the system's temporary folder, removed with everything in it when the object goes.
// Tests write their generated files (certificates, data folders) there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvenn::fakes {

class DossierTemporaire {
  public:
    DossierTemporaire();
    ~DossierTemporaire();
    DossierTemporaire(const DossierTemporaire&) = delete;
    DossierTemporaire& operator=(const DossierTemporaire&) = delete;

    const std::filesystem::path& chemin() const { return chemin_; }

    // Writes `contenu` to `nom` inside the folder (mode 0600) and returns the file's path.
    std::string ecrire(std::string_view nom, std::string_view contenu) const;

  private:
    std::filesystem::path chemin_;
};

}  // namespace tarvenn::fakes
