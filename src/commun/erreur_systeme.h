// The system's failures as the program says them: French first, the system's own words after.
#pragma once

#include <string>
#include <system_error>

namespace tarvenn::commun {

// An errno value said in French, then in the system's words: "adresse locale indisponible (Cannot assign
// requested address)". A value without its French words says its number: "erreur système 95 (…)".
std::string texte_erreur_systeme(int code);

// The same for an error code: the system's and the generic categories as above, any other category's own text
// (a library's, already the program's words or its detail).
std::string texte_erreur_systeme(const std::error_code& erreur);

}  // namespace tarvenn::commun
