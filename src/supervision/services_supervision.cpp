// The do-nothing defaults of the supervision's hooks, and the real audio devices and ringing files.
#include "supervision/services_supervision.h"

#include "audio/fichiers_tonalites.h"
#include "audio/peripheriques_pulse.h"
#include "supervision/etat_supervision.h"

namespace tarvenn::supervision {

asio::awaitable<bool> ServicesSupervision::relire_annuaire_standard(coeur::CoeurPartage) {
    co_return false;
}
bool ServicesSupervision::relecture_annuaire_permise(coeur::Coeur&, uint64_t) {
    return false;
}
void ServicesSupervision::appliquer_confort(coeur::CoeurPartage, bool) {}
void ServicesSupervision::synchroniser_presence(coeur::CoeurPartage, bool) {}
std::vector<std::string> ServicesSupervision::organisations_sans_cabinet(coeur::EtatCoeur&) {
    return {};
}
void ServicesSupervision::actualiser_presence(coeur::CoeurPartage, std::string) {}
void ServicesSupervision::demander_note_transfert(coeur::CoeurPartage) {}
void ServicesSupervision::oublier_annuaire_standard(coeur::CoeurPartage) {}
void ServicesSupervision::relire_occupants(coeur::CoeurPartage) {}
std::optional<std::string> ServicesSupervision::identifiant_appareil(coeur::Coeur&) {
    return std::nullopt;
}
audio::ListesPeripheriques ServicesSupervision::lister_peripheriques() {
    return audio::lister_peripheriques_audio();
}
void ServicesSupervision::rafraichir_sonneries(coeur::Coeur& c) {
    std::optional<std::filesystem::path> dossier;
    std::string motif;
    uint8_t volume = 0;
    {
        auto e = c.etat.verrouiller();
        motif = e->reglages.sonnerie_motif;
        volume = e->reglages.volume_sonnerie;
    }
    dossier = (*c.supervision.verrouiller())->dossier_tonalites_en_usage;
    if (!dossier) return;
    // A failure leaves the engine's default ring; nothing to report.
    (void)audio::ecrire_sonneries(*dossier, motif, volume);
}

std::shared_ptr<ServicesSupervision> services_de(coeur::Coeur& c) {
    static const auto defaut = std::make_shared<ServicesSupervision>();
    auto s = c.supervision.verrouiller();
    return (*s)->services_supervision ? (*s)->services_supervision : defaut;
}

void placer_services(coeur::Coeur& c, std::shared_ptr<ServicesSupervision> services) {
    (*c.supervision.verrouiller())->services_supervision = std::move(services);
}

}  // namespace tarvenn::supervision
