#include "audio/suivi_serveur_son.h"

#include "audio/connexion_pulse.h"
#include "audio/peripheriques_pulse.h"

namespace tarvenn::audio {

SuiviServeurSon::SuiviServeurSon(std::optional<std::string> serveur) : serveur_(std::move(serveur)) {}

SuiviServeurSon::~SuiviServeurSon() = default;

std::optional<ListesPeripheriques> SuiviServeurSon::examiner() {
    // A connection broken since the last look: the server went, and may be back already (a restart), with
    // devices of other names.
    bool perdue = false;
    if (connexion_) {
        if (!connexion_->perdue()) return std::nullopt;
        connexion_.reset();
        perdue = true;
    }
    if (auto connexion = ConnexionPulse::ouvrir(serveur_, limite_serveur_son)) connexion_ = std::move(*connexion);
    const bool present = connexion_ != nullptr;
    if (present_ == present && !(perdue && present)) return std::nullopt;
    present_ = present;
    if (!present) return ListesPeripheriques{};
    return lister_peripheriques_audio(serveur_);
}

}  // namespace tarvenn::audio
