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
// The client library is loaded on the first call; when it cannot be, the answer is the same refusal.
std::expected<AccesContacts, std::string> lire_carnet_adresses(ModeContacts mode);
// The same with the client library named (a library missing or without the expected functions: a refusal).
std::expected<AccesContacts, std::string> lire_carnet_adresses(ModeContacts mode, const char* bibliotheque);

}  // namespace tarvenn::natif
