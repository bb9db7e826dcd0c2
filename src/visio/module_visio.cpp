// The video module's records and the video ringtone.
#include "visio/module_visio.h"

#include "visio/acces_visio.h"

#include <algorithm>

#include "audio/tonalites.h"
#include "coeur/coeur.h"
#include "journal/journal.h"

namespace tarvenn::visio {
namespace {

// An incoming video call rings for this long after it was first seen.
constexpr uint64_t fenetre_sonnerie_visio_ms = 35'000;

// Keeps what the ring reads of a snapshot, unless a newer one was kept already.
bool retenir_instantane(SonnerieVisio& s, const coeur::evenements::InstantaneConstruit& construit) {
    if (construit.rang < s.rang) return false;
    const auto& i = construit.instantane;
    s.rang = construit.rang;
    s.appel_a_l_ecran = std::any_of(i.appels.begin(), i.appels.end(),
                                    [](const auto& a) { return a.phase != coeur::PhaseAppel::termine; });
    s.motif = i.reglages.sonnerie_motif;
    s.volume = i.reglages.volume_sonnerie;
    s.heures_calmes = i.reglages.heures_calmes;
    s.sortie_choisie = i.reglages.peripheriques.sonnerie;
    s.haut_parleurs = i.peripheriques.haut_parleurs;
    return true;
}

std::optional<SonnerieVisioJouee> sonnerie_visio_voulue(const SonnerieVisio& s, const EtatVisios& v,
                                                        int64_t maintenant_ms,
                                                        std::optional<uint64_t> monotone_ms) {
    // A call on screen, or a video call in progress, silences the ring.
    if (s.appel_a_l_ecran || v.courante) return std::nullopt;
    const bool recente = std::any_of(v.entrantes.begin(), v.entrantes.end(), [&](const auto& entrante) {
        const auto vue = v.vues_depuis.find(entrante.appel);
        if (vue == v.vues_depuis.end() || !monotone_ms) return true;
        return vue->second > *monotone_ms || *monotone_ms - vue->second < fenetre_sonnerie_visio_ms;
    });
    if (!recente) return std::nullopt;
    const audio::HorlogeLocaleDuMur heure_locale(maintenant_ms);
    const auto reglage = audio::reglage_sonnerie_effectif(
        {s.motif, s.volume, s.heures_calmes.actif, s.heures_calmes.debut, s.heures_calmes.fin}, heure_locale);
    if (reglage.volume == 0) return std::nullopt;
    return SonnerieVisioJouee{reglage.motif, reglage.volume,
                              audio::choix_peripherique_retenu(s.sortie_choisie, s.haut_parleurs)};
}

// Plays or stops what the ring wants now; `s` is the ringtone's record, held by the caller.
void appliquer_sonnerie(coeur::Coeur& c, ModuleVisio& m, SonnerieVisio& s) {
    const auto lecteur = c.sonnerie;
    if (!lecteur || !lecteur->sonnerie_disponible()) return;
    const auto voulue = sonnerie_visio_voulue(s, **AccesVisio::visios(m).verrouiller(), c.maintenant(),
                                              c.horloge->maintenant_monotone_ms());
    if (voulue == s.jouee) return;
    if (!voulue) {
        lecteur->arreter_sonnerie();
        s.jouee.reset();
        return;
    }
    const auto wav = audio::synthetiser_sonnerie(voulue->motif, voulue->volume, false);
    std::optional<std::string_view> sortie;
    if (voulue->sortie) sortie = *voulue->sortie;
    if (auto r = lecteur->jouer_sonnerie(wav, sortie); !r)
        journal("tarvenn_phone_lib::coeur")->warn("sonnerie vidéo impossible : {}", r.error());
    s.jouee = voulue;
}

}  // namespace

ModuleVisio::ModuleVisio(coeur::Coeur&, coeur::ModulesCoeur& modules) {
    modules.suivre<coeur::evenements::InstantaneConstruit>(
        [this](coeur::Coeur& c, const coeur::evenements::InstantaneConstruit& construit) {
            auto s = sonnerie.verrouiller();
            if (retenir_instantane(*s, construit)) appliquer_sonnerie(c, *this, *s);
        });
    modules.suivre<coeur::evenements::Seconde>(
        [](coeur::Coeur& c, const coeur::evenements::Seconde&) { actualiser_sonnerie_visio(c); });
    // The account wipe: nothing of the previous account's video calls stays to ring, be shown or be
    // answered; the incoming-call task is woken so that a poll in flight is dropped and the page told.
    modules.suivre<coeur::evenements::EffacementCompte>(
        [this](coeur::Coeur& c, const coeur::evenements::EffacementCompte& e) {
            if (e.etape != coeur::evenements::EffacementCompte::Etape::donnees) return;
            {
                auto s = sonnerie.verrouiller();
                {
                    auto v = visios.verrouiller();
                    const auto generation = (*v)->generation + 1;
                    **v = EtatVisios{};
                    (*v)->generation = generation;
                }
                appliquer_sonnerie(c, *this, *s);
            }
            c.reveil_visio.reveiller();
        });
}

ModuleVisio& module_visio(coeur::Coeur& c) {
    return c.module<ModuleVisio>();
}

void actualiser_sonnerie_visio(coeur::Coeur& c) {
    auto& m = module_visio(c);
    auto s = AccesVisio::sonnerie(m).verrouiller();
    appliquer_sonnerie(c, m, *s);
}

}  // namespace tarvenn::visio
