// Pairing this installation with the firm's practice-management relay by an 8-character code, and the
// commands `appairer` and `desappairer`.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "coeur/coeur.h"
#include "commandes/repartiteur.h"
#include "dorsaline/requete_relais.h"

namespace tarvenn::dorsaline {

inline constexpr const char* texte_code_huit = "Le code d'appairage a 8 caractères (ex. K7QM-3XHD).";
inline constexpr const char* texte_trop_d_essais = "Trop d'essais : patientez une minute.";
inline constexpr const char* texte_code_inconnu =
    "Code inconnu, expiré ou déjà utilisé. Générez-en un nouveau dans Dorsaline.";
inline constexpr const char* texte_appairage_illisible = "réponse d'appairage illisible";

// ASCII letters and digits only, upper case; none unless exactly 8 remain.
std::optional<std::string> normaliser_code_relais(std::string_view texte);

// The name this computer gives itself: the environment's "COMPUTERNAME" when set and valid UTF-8, else
// "Poste".
std::string nom_appareil();

// {"appareil":{"logiciel","nom","systeme","version"},"code"} in this order.
std::string corps_appairage(std::string_view code, std::string_view nom);

// The pairing answer: identifier and key required (texts); the names from cabinet.nom, poste.libelle and
// collaborateur.nom when those are objects holding a string. `origine` is left empty.
std::optional<coeur::Appairage> lire_reponse_appairage(std::string_view corps);

// The whole pairing: address check, code, unsigned request, vault item "dorsaline-poste", relay slot and
// state, then the station state. Nothing changes before the vault write; a failure leaves the previous
// pairing.
asio::awaitable<std::expected<void, std::string>> appairer_relais(coeur::CoeurPartage c, std::string adresse,
                                                                  std::string code, ClientRelais client);

// The body of the command `appairer`: null, or the French text of the failure.
asio::awaitable<cadre::ReponseCommande> commande_appairer(coeur::CoeurPartage c, std::string domaine,
                                                          std::string code, ClientRelais client);

// Registers `appairer` (async) and `desappairer` (sync).
void enregistrer_commandes_dorsaline(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                     ClientRelais client);

}  // namespace tarvenn::dorsaline
