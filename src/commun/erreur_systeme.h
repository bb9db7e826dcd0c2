// The system's failures as the program says them: French first, the system's own words after.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tarvenn::commun {

// An errno value in French words alone, as the program's own messages about its files end: "disque plein",
// "un dossier porte ce nom"; a value without its French words says its number: "erreur système 95".
std::string mots_erreur_systeme(int code);

// An errno value said in French, then in the system's words: "adresse locale indisponible (Cannot assign
// requested address)". A value without its French words says its number: "erreur système 95 (…)".
std::string texte_erreur_systeme(int code);

// The same for an error code: the system's and the generic categories as above, any other category's own text
// (a library's, already the program's words or its detail).
std::string texte_erreur_systeme(const std::error_code& erreur);

// A text from elsewhere (the SIP engine's refusal, a library's failure) as the window shows it. When it holds
// one of the system's error messages, that error's French words come first and the text follows, whole:
// "Cannot assign requested address" becomes "adresse locale indisponible (Cannot assign requested address)".
// Any other text is given back as it is.
std::string francais_d_abord(std::string_view texte);

// The system error whose message a text from elsewhere holds ("connect: Network is unreachable" holds
// ENETUNREACH), the longest message found; none when it holds no such message.
std::optional<int> erreur_systeme_dans(std::string_view texte);

// The error says this computer has no way onto the network: no network or no route to it, or its own address
// gone (ENETUNREACH, ENETDOWN, EHOSTUNREACH, EADDRNOTAVAIL), as opposed to a server that refuses or is silent.
bool erreur_reseau_local(int code);

// The error says the server was not reached or let go of the connection: its port closed, the connection
// reset, aborted or closed, or no answer in time (ECONNREFUSED, ECONNRESET, ECONNABORTED, EPIPE, ETIMEDOUT,
// EHOSTDOWN), as opposed to a server that answered with a refusal.
bool erreur_serveur_injoignable(int code);

}  // namespace tarvenn::commun
