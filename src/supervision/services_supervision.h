// What the engine supervision asks of the phone-API side (directory, presence, comfort, station records,
// transfer notes, device identifier) and of the machine (audio devices, ringing files). Every default does
// nothing, so the supervision runs before those subsystems are present; they fill it by subclassing and
// placing their instance with `placer_services`.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/peripheriques.h"
#include "coeur/coeur.h"

namespace tarvenn::supervision {

class ServicesSupervision {
  public:
    virtual ~ServicesSupervision() = default;

    // Reloads the switch's directory (adopting its encryption block, restart allowed); true when it
    // succeeded.
    virtual asio::awaitable<bool> relire_annuaire_standard(coeur::CoeurPartage c);
    // Whether a directory reload is allowed now, the last one being at least `age_min_s` seconds old.
    virtual bool relecture_annuaire_permise(coeur::Coeur& c, uint64_t age_min_s);
    // Re-applies do-not-disturb and forwarding at the switch; `force` after a fresh registration.
    virtual void appliquer_confort(coeur::CoeurPartage c, bool force);
    // Pushes the station's presence; `force` after a fresh registration.
    virtual void synchroniser_presence(coeur::CoeurPartage c, bool force);
    // Organisations of ringing or open switch calls that no known firm names, when the directory lists more
    // than one firm. Takes the locks it needs one after the other: call it with none held.
    virtual std::vector<std::string> organisations_sans_cabinet(coeur::Coeur& c);
    // Starts the presence board request of one organisation.
    virtual void actualiser_presence(coeur::CoeurPartage c, std::string organisation);
    // Starts the transfer-note reader for the switch calls that ring.
    virtual void demander_note_transfert(coeur::CoeurPartage c);
    // The switch directory and the station data derived from it are forgotten (a new switch account).
    virtual void oublier_annuaire_standard(coeur::CoeurPartage c);
    // Starts the re-reading of the shared station's occupants.
    virtual void relire_occupants(coeur::CoeurPartage c);
    // The installation's device identifier (any usual UUID text), when there is one.
    virtual std::optional<std::string> identifiant_appareil(coeur::Coeur& c);
    // The machine's audio devices (blocking; the sound server by default).
    virtual audio::ListesPeripheriques lister_peripheriques();
    // Writes the ringing files of the current settings into the tone folder in use.
    virtual void rafraichir_sonneries(coeur::Coeur& c);
};

// The services placed in the supervision's state, or the do-nothing defaults.
std::shared_ptr<ServicesSupervision> services_de(coeur::Coeur& c);
// Places `services` in the supervision's state.
void placer_services(coeur::Coeur& c, std::shared_ptr<ServicesSupervision> services);

}  // namespace tarvenn::supervision
