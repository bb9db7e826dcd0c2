// The stored pairing, the vault item "dorsaline-poste": its compact JSON form and its reading back, and the
// installation of a pairing (the practice module's relay slot and the link's status).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "coeur/coeur.h"

namespace tarvenn::dorsaline {

inline constexpr const char* element_appairage = "dorsaline-poste";

// {"origine","identifiant","cle","cabinet","poste","collaborateur"} in this order, absent names as null.
std::string json_appairage(const coeur::Appairage& appairage);
// None when the text is not such an object (the three first members required, names text or null).
std::optional<coeur::Appairage> lire_appairage_stocke(std::string_view texte);

// Puts the pairing in the relay slot, then (slot released) sets the link's status of a fresh pairing: names,
// domaine, appaire and enLigne true, actif and enregistrementAccepte false.
void installer_appairage(coeur::Coeur& c, coeur::Appairage appairage);

// When the relay slot is empty, reads the vault item again and installs a readable pairing; true when it did.
bool recharger_appairage(coeur::Coeur& c);

}  // namespace tarvenn::dorsaline
