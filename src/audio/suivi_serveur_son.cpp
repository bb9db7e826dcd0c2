#include "audio/suivi_serveur_son.h"

#include "audio/connexion_pulse.h"
#include "audio/peripheriques_pulse.h"

namespace tarvenn::audio {

namespace {

void change_signale(pa_context*, pa_subscription_event_type_t, uint32_t, void* change) {
    *static_cast<std::atomic<bool>*>(change) = true;
}

}  // namespace

SuiviServeurSon::SuiviServeurSon(std::optional<std::string> serveur) : serveur_(std::move(serveur)) {}

SuiviServeurSon::~SuiviServeurSon() {
    fermer();
}

// The callback goes before the connection, whose loop calls it.
void SuiviServeurSon::fermer() {
    if (!connexion_) return;
    {
        ConnexionPulse::Verrou verrou(*connexion_);
        connexion_->pa().context_set_subscribe_callback(connexion_->contexte(), nullptr, nullptr);
    }
    connexion_.reset();
}

std::optional<ListesPeripheriques> SuiviServeurSon::examiner() {
    // A connection broken since the last look: the server went, and may be back already (a restart), with
    // devices of other names.
    bool perdue = false;
    if (connexion_ && connexion_->perdue()) {
        fermer();
        perdue = true;
    }
    bool ouverte = false;
    if (!connexion_) {
        if (auto connexion = ConnexionPulse::ouvrir(serveur_, limite_serveur_son)) {
            connexion_ = std::move(*connexion);
            ouverte = true;
            // Told of every change of its devices and defaults from now on; whatever changed before is in
            // the listing below.
            change_ = true;
            ConnexionPulse::Verrou verrou(*connexion_);
            const auto& pa = connexion_->pa();
            pa.context_set_subscribe_callback(connexion_->contexte(), change_signale, &change_);
            const auto masque = static_cast<pa_subscription_mask_t>(
                PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
            if (auto* operation = pa.context_subscribe(connexion_->contexte(), masque, nullptr, nullptr))
                pa.operation_unref(operation);
        }
    }
    ListesPeripheriques listes;
    if (connexion_) {
        if (!change_.exchange(false)) return std::nullopt;
        listes = lister_peripheriques_audio(serveur_);
    }
    // A server back from a restart is told even with the same devices: its streams and defaults are new.
    if (derniers_ == listes && !(perdue && ouverte)) return std::nullopt;
    derniers_ = listes;
    return listes;
}

}  // namespace tarvenn::audio
