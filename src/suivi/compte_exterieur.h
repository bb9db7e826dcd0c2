// The outside SIP account: saved to the vault (the engine restarts to carry it) and forgotten (the engine
// stops, its folder goes, and it comes back for the switch account alone).
#pragma once

#include <expected>
#include <string>

#include "coeur/coeur.h"
#include "moteur/compte_sip.h"
#include "suivi/liens_suivi.h"

namespace tarvenn::suivi {

// Checks, stores, shows the account and restarts the engine. The error is the check's or the vault's text.
std::expected<void, std::string> enregistrer_compte_exterieur(coeur::CoeurPartage c, const LiensSuivi& liens,
                                                              const moteur::CompteSip& compte);

// Deletes the vault item, stops the engine, clears the views, removes "moteur" of the data folder, publishes,
// and restarts the engine when a switch account is stored. The error is the vault's text.
std::expected<void, std::string> oublier_compte_exterieur(coeur::CoeurPartage c, const LiensSuivi& liens);

}  // namespace tarvenn::suivi
