// The interface commands of owner confirmation and the confirmation other modules ask before a sensitive step
// (approving a new device, sealing a backup, drawing a new recovery code).
#pragma once

#include "cadre/etats.h"
#include "cadre/porte_commandes.h"
#include "commandes/repartiteur.h"
#include "execution/runtime.h"

#include <asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tarvenn::natif {

// Sends an interface event to the windows (name, JSON payload).
using EmettreEvenement = std::function<void(const std::string& nom, const commun::Json& donnees)>;

// Registers `biometrie_etat`, `biometrie_confirmer`, the address-book and the location commands.
void enregistrer_commandes_natives(commandes::Repartiteur& repartiteur);

// Success when the owner confirmed, or when the computer has no lock at all (then the event `message` tells
// the user that no confirmation is possible). Otherwise the French text of the refusal.
asio::awaitable<std::expected<void, std::string>> confirmer_par_biometrie(
    std::shared_ptr<cadre::EtatsApplication> etats, execution::Runtime& runtime, std::string raison,
    EmettreEvenement emettre);

}  // namespace tarvenn::natif
