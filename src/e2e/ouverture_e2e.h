// Opening the personal space of this device: storing the session, then loading the existing space,
// creating the account's first device, or starting the addition of this device to an existing account.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "e2e/espace_personnel.h"
#include "e2e/etat_e2e.h"

namespace tarvenn::e2e {

inline constexpr const char* texte_service_introuvable = "Service introuvable.";
inline constexpr const char* texte_connectez_vous = "Connectez-vous d'abord avec votre numéro.";
inline constexpr const char* texte_compte_inconnu = "Compte inconnu : reconnectez-vous.";
inline constexpr const char* texte_session_expiree = "Session expirée : reconnectez-vous.";

// "pret" or "a_relier", and this device's identifier.
struct ResultatOuverture {
    std::string etat;
    std::string appareil_id;
};
// {"etat","appareilId"} in that order.
JsonE2e json_ouverture(const ResultatOuverture& resultat);

// Publishes a new device and stocks its key packages on the service.
using EnregistrementAppareil = std::function<chiffrement::ResultatService<void>(EspacePersonnel&)>;

// "app_" and 24 lower-case hexadecimal digits from the system's secure random source.
std::string nouvel_identifiant_appareil();

// The opening, run on a blocking thread. No lock is held while the service is asked; an erase meanwhile
// makes it fail instead of installing its result.
std::expected<ResultatOuverture, std::string> ouvrir_e2e(EtatE2e& e, const std::string& base,
                                                         const std::string& jeton,
                                                         const std::string& compte_id,
                                                         const EnregistrementAppareil& enregistrer);

// The three values of the account session the application holds; each may be missing.
struct SessionCompte {
    std::optional<std::string> base;
    std::optional<std::string> jeton;
    std::optional<std::string> compte_id;
};
// Checks the base, the token, then the account, and opens with them.
std::expected<ResultatOuverture, std::string> ouvrir_e2e_session(EtatE2e& e, const SessionCompte& session,
                                                                 const EnregistrementAppareil& enregistrer);

}  // namespace tarvenn::e2e
