// What this module calls in the engine-supervision and phone-API subsystems, as function objects the program
// sets when it builds the module: starting the engine supervisor, the outside account's reading and check,
// the end of the do-not-disturb pause, the ringtone files, and the periodic refresh's steps. An empty object
// is skipped (the step does nothing).
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cadre/porte_commandes.h"
#include "coeur/coeur.h"
#include "moteur/compte_sip.h"
#include "suivi/noms_contacts.h"

namespace tarvenn::suivi {

// One step of the periodic refresh, awaited; its result is ignored.
struct EtapeRafraichissement {
    std::string nom;
    std::function<asio::awaitable<void>(coeur::CoeurPartage)> executer;
};

struct LiensSuivi {
    // Starts `superviser_moteur` as a new task on the core.
    std::function<void(coeur::CoeurPartage)> lancer_superviseur;
    // The outside account from the command's argument (an object, or an array of the seven texts).
    std::function<std::optional<moteur::CompteSip>(const commun::Json&)> lire_compte_sip;
    // None when the outside account is acceptable, else the French message.
    std::function<std::optional<std::string>(const moteur::CompteSip&)> verifier_compte_sip;
    // Whether the vault holds a switch account.
    std::function<bool(Coffre&)> compte_standard_present;
    // `regler_ne_pas_deranger` (off, no duration): the pause has reached its deadline.
    std::function<void(coeur::CoeurPartage)> finir_ne_pas_deranger;
    // `rafraichir_sonneries`: rewrites the ringing files when the settings changed.
    std::function<void(coeur::Coeur&)> rafraichir_sonneries;
    // The relay's contact request of the practice-management link (name look-ups of history numbers).
    DemandeContact demander_contact_relais;
    // The steps of every round of the periodic refresh, in order.
    std::vector<EtapeRafraichissement> rafraichissements;
};

}  // namespace tarvenn::suivi
