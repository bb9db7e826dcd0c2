// The device directory and the contact key book of this device, brought up to date from the service's
// identity answer: attested devices only, a recorded device never changes identity, the own account only
// under this client's master key, and a contact's new master key kept as a change the user must accept.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chiffrement-perso/client_e2e.h"
#include "e2e/espace_personnel.h"
#include "e2e/evenements_e2e.h"

namespace tarvenn::e2e {

// The string member "appareilId" of an object; none otherwise.
std::optional<std::string> lire_appareil_id(const JsonE2e& valeur);

// Applies the body of GET /identite to the client, in order, and returns the events it raised. Malformed
// parts count as absent; no failure.
EvenementsE2e appliquer_annuaire(chiffrement::ClientE2e& client, const JsonE2e& reponse);

// Asks the service for the accounts' devices and applies the answer. A failed request leaves the client as
// it was. No request for an empty list. Does not save the space.
chiffrement::ResultatService<EvenementsE2e> actualiser_annuaire(EspacePersonnel& espace,
                                                                const std::vector<std::string>& comptes);

}  // namespace tarvenn::e2e
