// The video module's records, attached to the core: the video calls offered to this station and its own
// call, the room window's state, and the video ringtone with what it last read of the snapshot. Each record
// sits behind a lock of its own; the ringtone follows the snapshots and the once-a-second round.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/peripheriques.h"
#include "coeur/modules_coeur.h"
#include "coeur/protege.h"
#include "commun/boite.h"
#include "reglages/reglages.h"
#include "visio/donnees_visio.h"

namespace tarvenn::visio {

// The ringtone the video ring plays now: its style, its volume and its output (none: the default output).
struct SonnerieVisioJouee {
    std::string motif;
    std::uint8_t volume = 0;
    std::optional<std::string> sortie;
    bool operator==(const SonnerieVisioJouee&) const = default;
};

// What the video ring needs of the newest snapshot (before any: the default settings, no call, no output
// listed), and what it plays.
struct SonnerieVisio {
    uint64_t rang = 0;
    bool appel_a_l_ecran = false;
    std::string motif = Reglages{}.sonnerie_motif;
    std::uint8_t volume = Reglages{}.volume_sonnerie;
    HeuresCalmes heures_calmes = Reglages{}.heures_calmes;
    std::optional<std::string> sortie_choisie;
    std::vector<audio::PeripheriqueAudio> haut_parleurs;
    std::optional<SonnerieVisioJouee> jouee;
};

class ModuleVisio {
  public:
    ModuleVisio(coeur::Coeur& c, coeur::ModulesCoeur& modules);

  private:
    friend struct AccesVisio;

    // The video calls offered to this station and its own video call.
    coeur::Protege<commun::Boite<EtatVisios>> visios;
    // The room window's state.
    coeur::Protege<commun::Boite<SalleVisio>> salle;
    // The ringtone; its lock is taken before `visios` when both are needed.
    coeur::Protege<SonnerieVisio> sonnerie;
};

ModuleVisio& module_visio(coeur::Coeur& c);

// Starts or stops the ringtone of incoming video calls from the offered calls and the newest snapshot.
void actualiser_sonnerie_visio(coeur::Coeur& c);

}  // namespace tarvenn::visio
