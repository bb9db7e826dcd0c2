// Registration supervision: every engine event of the running engine, one at a time. Registration events
// move the two accounts' views with their French texts (switch: TCP-to-UDP fallback, rate-limited reactions,
// follow-up work after a fresh registration); the engine's stop is shown; call events go to the core.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coeur/coeur.h"
#include "moteur/compte_sip.h"
#include "moteur/evenement_moteur.h"
#include "supervision/etat_supervision.h"

namespace tarvenn::supervision {

inline constexpr const char* texte_moteur_arrete_redemarrage = "Le moteur SIP s'est arrêté ; redémarrage…";
// Shown while a start waits for an engine that is slow to come up (a loaded machine).
inline constexpr const char* texte_moteur_lent = "Le moteur SIP tarde à démarrer (ordinateur chargé) ; patientez…";
// A registration that failed for want of any network on this computer, whichever the account and transport.
inline constexpr std::string_view texte_hors_reseau =
    "Cet ordinateur n'est pas connecté au réseau (vérifiez le câble ou le Wi-Fi).";
inline constexpr const char* texte_repli_udp = "Le standard ne répond pas en TCP : nouvel essai en UDP…";

// Never fails; spawned work runs on its own.
void traiter_evenement_moteur(const coeur::CoeurPartage& c, moteur::EvenementMoteur evenement);

// The French text of a failed registration (the engine's reason read by `moteur::lire_echec_inscription`).
// `genre`: "Centrex" or "standard"; `champ`: "domaine" or "adresse du serveur".
std::string texte_echec_inscription(std::string_view detail, std::string_view genre, std::string_view champ);
std::optional<std::string> texte_echec_standard(const std::optional<std::string>& detail,
                                                moteur::TransportStandard transport);
// Whether `compte` names the switch account (same address of record).
bool est_compte_standard(const EtatSupervision& etat, std::string_view compte);
// Whether an encryption block is adopted for the host of the switch's address of record.
bool chiffrement_adopte_standard(const EtatSupervision& etat);

// Engine ids of the open incoming switch calls still ringing, in table order.
std::vector<std::string> ids_appels_sonnant_standard(const coeur::TableAppels& table);
// Whether a visible call (open, or ended less than 2 s ago) is in another phase than `termine`.
bool appel_ouvert_existe(const coeur::TableAppels& table, int64_t maintenant_ms);

}  // namespace tarvenn::supervision
