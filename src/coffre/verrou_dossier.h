// Exclusive locks taken on a file (flock), held while the object lives. The kernel lets go of the lock when
// the process ends, however it ends: a lock left by a killed process never holds anyone back.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tarvenn::coffre {

// The file of the data folder whose lock marks the folder as taken by one process.
inline constexpr const char* fichier_verrou_donnees = "tarvenn.verrou";

class VerrouFichier {
  public:
    VerrouFichier(VerrouFichier&& autre) noexcept;
    VerrouFichier& operator=(VerrouFichier&&) = delete;
    ~VerrouFichier();

  private:
    friend std::expected<VerrouFichier, int> verrouiller_fichier(const std::filesystem::path&, bool);
    explicit VerrouFichier(int fd) : fd_(fd) {}
    int fd_;
};

// Opens (or creates, 0600) the file and takes its exclusive lock: waiting for it when `attendre`, otherwise
// failing with EWOULDBLOCK when another holds it. A failure is the system's error code.
std::expected<VerrouFichier, int> verrouiller_fichier(const std::filesystem::path& chemin, bool attendre);

// The lock of a data folder, taken without waiting by the program and by banc before they read anything
// there: two processes on one folder would each rewrite its files from their own copy. A folder another
// process holds gives the French text that says so.
std::expected<VerrouFichier, std::string> verrouiller_dossier_donnees(const std::filesystem::path& dossier);

}  // namespace tarvenn::coffre
