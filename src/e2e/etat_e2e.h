// The end-to-end service state of the process: its folder, the vault, the open personal space, a pending
// device addition and the generation that tells stale work apart. Built once at start-up.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "coffre/coffre.h"

namespace tarvenn::e2e {

// The open personal space and the pending addition are owned by the end-to-end service; here they are
// opaque so that the local erase can drop them.
struct EspacePersonnel;
struct AjoutEnAttente;

class EtatE2e {
  public:
    EtatE2e(std::filesystem::path dossier, CoffrePartage coffre);
    ~EtatE2e();

    const std::filesystem::path& dossier() const { return dossier_; }
    std::uint64_t generation() const;

    // Forgets the personal space and the pending addition, deletes the local state files and the service's
    // vault items. Safe to run more than once.
    std::expected<void, std::string> effacer_local();

  private:
    std::filesystem::path dossier_;
    CoffrePartage coffre_;
    mutable std::mutex verrou_attente_;
    std::shared_ptr<AjoutEnAttente> attente_;
    mutable std::mutex verrou_espace_;
    std::shared_ptr<EspacePersonnel> espace_;
    std::uint64_t generation_ = 0;  // guarded by verrou_espace_
};

}  // namespace tarvenn::e2e
