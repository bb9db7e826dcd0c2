// Account module: the session of the maker's account API (its bearer token and account id in the vault),
// the proof of a login seen by the native side, and the device's owner that only such a proof may change.
#pragma once

#include "cadre/porte_commandes.h"
#include "coffre/coffre.h"
#include "compte/etat_compte.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::coeur {
class Coeur;
}

namespace tarvenn::compte {

inline constexpr const char* texte_session_illisible = "Session illisible.";
inline constexpr const char* texte_session_non_enregistree = "La session n'a pas pu être enregistrée.";
// How long a login proof counts, in monotonic milliseconds (the bound itself still counts).
inline constexpr std::uint64_t duree_preuve_ms = 600'000;

// 20 to 512 characters, each an ASCII letter or digit or one of - _ . ~ + / =.
bool jeton_valide(std::string_view jeton);

// The text of the vault item `session-mobile`.
struct SessionRangee {
    std::string jeton;
    std::optional<std::string> compte_id;
};

// {"jeton":…,"compteId":… or null}, compact.
std::string json_session_rangee(const SessionRangee& session);
// None when the text is not a JSON object with a text `jeton`; a missing `compteId` is null, unknown members
// are ignored.
std::optional<SessionRangee> lire_session_rangee(std::string_view texte);

struct EtatSession {
    bool ouverte = false;
    std::optional<std::string> compte_id;
};

// {"ouverte":…,"compteId":…}.
commun::Json json_etat_session(const EtatSession& etat);

// The stored session's state; an absent, unreadable or inaccessible session reads as closed.
EtatSession charger_session_mobile(Coffre& coffre);
// The stored session's token, or none in the same cases.
std::optional<std::string> relire_session_mobile(Coffre& coffre);

// Records the proof of a login from the body of a successful answer to POST /comptes/v2/verifier. The copy
// of the body is zeroed before it is released.
void retenir_connexion_verifiee(coeur::Coeur& c, EtatCompte& compte, std::string_view corps);

// Stores (or, without a token, deletes) the session; a token proven by a recent login also settles the
// owner, wipes the previous account's data when the account changes while a lock code is set, and removes
// the lock code. Runs on a blocking worker.
std::expected<EtatSession, std::string> enregistrer_session_mobile(coeur::Coeur& c, EtatCompte& compte,
                                                                   std::optional<std::string> jeton,
                                                                   std::optional<std::string> compte_id);

// Whether `code-app` or `code-app-essais` exists; takes the lock-code mutex.
std::expected<bool, std::string> code_app_present(Coffre& coffre, EtatCompte& compte);
// Empties the last successful check, then `effacer_secrets_code_app`. The caller holds the lock-code mutex.
std::expected<void, std::string> retirer_code_app(Coffre& coffre, EtatCompte& compte);
// Deletes `code-app-essais`, then `code-app`; the first vault error stops.
std::expected<void, std::string> effacer_secrets_code_app(Coffre& coffre);

}  // namespace tarvenn::compte
