// The do-nothing defaults of the supervision's hooks, and the real audio devices and ringing files.
#include "supervision/services_supervision.h"

#include "audio/fichiers_tonalites.h"
#include "audio/peripheriques_pulse.h"
#include "audio/tonalites.h"
#include "coeur/operations_coeur.h"
#include "coffre/fichiers_locaux.h"
#include "journal/journal.h"
#include "supervision/acces_supervision.h"
#include "supervision/etat_supervision.h"
#include "supervision/module_supervision.h"

namespace tarvenn::supervision {

// Answers the supervision's hooks with false, an empty value or no action, except for device
// listing and the writing of ringing files, which do real work. services_de hands out the instance
// that placer_services put in the supervision's state, or one shared base object when none is
// there. The ringing refresh keeps a signature of the last written settings in that same state, so
// unchanged files are not written again.
asio::awaitable<bool> ServicesSupervision::relire_annuaire_standard(coeur::CoeurPartage) {
    co_return false;
}
bool ServicesSupervision::relecture_annuaire_permise(coeur::Coeur&, uint64_t) {
    return false;
}
void ServicesSupervision::appliquer_confort(coeur::CoeurPartage, bool) {}
void ServicesSupervision::synchroniser_presence(coeur::CoeurPartage, bool) {}
std::vector<std::string> ServicesSupervision::organisations_sans_cabinet(coeur::Coeur&) {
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
// Reads the wanted ringing, compares it under the state's lock, writes with the lock released,
// then locks again to record the signature. Disk work thus never holds up other users of the
// state.
void ServicesSupervision::rafraichir_sonneries(coeur::Coeur& c) {
    audio::ReglageSonnerie voulu;
    {
        // Quiet hours are judged against the core's clock at this call, so the same settings may
        // give another signature later.
        const audio::HorlogeLocaleDuMur heure_locale(c.maintenant());
        const auto r = coeur::copie_reglages(c);
        voulu = audio::reglage_sonnerie_effectif({r.sonnerie_motif, r.volume_sonnerie, r.heures_calmes.actif,
                                                  r.heures_calmes.debut, r.heures_calmes.fin},
                                                 heure_locale);
    }
    std::optional<std::filesystem::path> dossier;
    {
        auto s = etat_supervision(c).verrouiller();
        dossier = s->dossier_tonalites_en_usage;
        // Written already with these values: the files only change with the style or the volume.
        if (!dossier || s->signature_sonneries == voulu) return;
    }
    auto ecrit = coffre::creer_dossiers_manquants(*dossier);
    // Skipped when the folder could not be created, so either error reaches the single warning
    // below.
    if (ecrit) ecrit = audio::ecrire_sonneries(*dossier, voulu.motif, voulu.volume);
    if (!ecrit) {
        // The signature stays as it was: the next call tries again.
        journal("tarvenn_phone_lib::supervision")->warn("sonnerie du moteur non écrite : {}", ecrit.error());
        return;
    }
    auto s = etat_supervision(c).verrouiller();
    // The signature belongs to the folder just written (an engine may have started with another meanwhile).
    if (s->dossier_tonalites_en_usage == dossier) s->signature_sonneries = std::move(voulu);
}

std::shared_ptr<ServicesSupervision> services_de(coeur::Coeur& c) {
    static const auto defaut = std::make_shared<ServicesSupervision>();
    auto s = etat_supervision(c).verrouiller();
    // The caller gets shared ownership: its instance stays alive even if placer_services replaces
    // it meanwhile.
    return s->services_supervision ? s->services_supervision : defaut;
}

void placer_services(coeur::Coeur& c, std::shared_ptr<ServicesSupervision> services) {
    // Placing a null pointer brings the defaults back, since services_de tests for it.
    etat_supervision(c).verrouiller()->services_supervision = std::move(services);
}

}  // namespace tarvenn::supervision
