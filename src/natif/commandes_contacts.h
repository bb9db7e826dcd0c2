// The address-book commands of the interface: the authorisation word alone, after asking, or with every
// entry that has a usable phone number.
#pragma once

#include "commandes/repartiteur.h"

namespace tarvenn::natif {

// Registers `contacts_etat`, `contacts_demander` and `contacts_telephone`.
void enregistrer_commandes_contacts(commandes::Repartiteur& repartiteur);

}  // namespace tarvenn::natif
