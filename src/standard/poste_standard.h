// The station record received at pairing, written to poste-standard.json in the data folder.
#pragma once

#include <string>

#include "coeur/instantane.h"

namespace tarvenn::coeur {
class Coeur;
}

namespace tarvenn::standard {

inline constexpr const char* nom_fichier_poste = "poste-standard.json";

// Pretty-printed JSON (two-space indentation), members in record order.
std::string texte_poste_standard(const coeur::FichePoste& fiche);

// Hands the save of poste-standard.json to the core's writer. Call it under the lock that guards the record
// (the switch account view's), so that saves land in the order of the changes; a failure is logged.
void ecrire_poste_standard_differe(coeur::Coeur& c, coeur::FichePoste fiche);

}  // namespace tarvenn::standard
