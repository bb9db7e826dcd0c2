// Saving the station's switch account and everything it sets in motion (station data forgotten, message
// thread woken, occupants re-read, the engine moved to the new address of record or started), and the
// interface commands of the station's accounts.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "coeur/coeur.h"
#include "commandes/repartiteur.h"
#include "moteur/compte_sip.h"

namespace tarvenn::supervision {

// None on success, else the French message (validation or vault). Also called by pairing.
asio::awaitable<std::optional<std::string>> ecrire_compte_standard(coeur::CoeurPartage c,
                                                                   moteur::CompteStandard compte);

// Registers `enregistrer_compte_standard` (the argument `compte` read with the accounts' reading rules).
void enregistrer_commandes_supervision(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur);

}  // namespace tarvenn::supervision
