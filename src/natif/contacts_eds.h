// The desktop's address book (the Evolution Data Server books of the session): its authorisation word and
// every entry with a phone number. Without the service on the session bus the answer is a refusal.
#pragma once

#include "natif/services_natifs.h"

#include <expected>
#include <string>

namespace tarvenn::natif {

inline constexpr const char* texte_contacts_illisibles = "Les contacts de l'ordinateur sont illisibles.";

// "accordee" when the address-book service answers on the session bus, else "refusee"; there is no question
// to ask the user, so every mode reads the same way. Blocks: worker threads only.
std::expected<AccesContacts, std::string> lire_carnet_adresses(ModeContacts mode);

}  // namespace tarvenn::natif
