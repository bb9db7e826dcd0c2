// The call state machine: engine events become changes of the call records and an ordered list of effects.
// Also the shared pieces other operations use: ending a call, recording completion, conference checks, the
// practice-management call event, the French texts of failed calls and transfers, the incoming-call notice.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "coeur/effet.h"
#include "coeur/table_appels.h"
#include "moteur/evenement_moteur.h"
#include "moteur/fermeture_appel.h"

namespace tarvenn::coeur {

class Coeur;

// Runs with the state locked; never fails; unknown calls are ignored.
Effets traiter_evenement_appel(TableAppels& table, const moteur::EvenementMoteur& evenement,
                               int64_t maintenant);

// The whole operation for one engine event: lock, handle, unlock, run the effects, publish, then hand the
// modules the call event it raised (offered, answered, ended).
void recevoir_evenement_appel(Coeur& c, const moteur::EvenementMoteur& evenement);

Effets terminer_appel(TableAppels& table, std::size_t index, std::optional<std::string> raison,
                      int64_t maintenant);
Effets verifier_fin_enregistrement(TableAppels& table, std::size_t index, int64_t maintenant);
std::expected<Effets, std::string> verifier_conference(TableAppels& table, std::string_view id);
// The engine's answer to the conference `verifier_conference` asked for: accepted, the calls it joined that are
// still open are marked `conference` (when two or more are); refused, none is marked and the calls it took off
// hold go back on hold (the effects).
Effets conclure_conference(TableAppels& table, bool accepte);

// type: "SONNE", "DECROCHE" or "FIN".
Effet evenement_appel_dorsaline(const TableAppels& table, const Appel& copie, std::string_view type,
                                int64_t maintenant);
std::pair<uint64_t, IssueAppel> issue_et_duree(const Appel& appel, int64_t maintenant);
// The history line of `appel` as if it ended at `maintenant` (its end instant when it has one).
LigneHistorique ligne_historique(const Appel& appel, int64_t maintenant);

// The text of an outgoing call the switch's SIP answer ended (none for another close or an answer it has no
// text for). genre: 0 other, 1 a target of the firm, 2 a plain number.
std::optional<std::string> texte_echec_appel(const moteur::FermetureAppel& fermeture, int genre, bool plusieurs,
                                             bool sortie_fermee);
// A transfer's failure as the engine reported it: the words of its SIP status, else its text.
std::string texte_echec_transfert(std::string_view raison);
std::string nom_appelant_affiche(const std::optional<std::string>& nom,
                                 const std::optional<std::string>& numero);
std::string nom_ou_le_correspondant(const Appel& appel);
std::string nom_ou_votre_correspondant(const Appel& appel);
// What the user is told when the engine stops under open calls: who each cut call was with.
std::string texte_appels_coupes_par_l_arret(const std::vector<std::string>& noms);
// What the user is told when another account signs in under open calls, which end with the previous
// account: who each call was with.
std::string texte_appels_finis_par_le_changement_de_compte(const std::vector<std::string>& noms);
// The end noted on a call the core itself ends because its account was wiped.
inline constexpr const char* raison_fin_changement_de_compte = "changement de compte";
// "L'appel avec A reprend.", "Les appels avec A et B reprennent." (at least one name).
std::string texte_appels_repris(const std::vector<std::string>& noms);
// What the user is told when the call `termine` ended while calls held for it wait on:
// "Appel avec B terminé : l'appel avec A est toujours en attente." (at least one name).
std::string texte_appels_toujours_en_attente(const std::string& termine, const std::vector<std::string>& noms);
std::string nom_ou_le_correspondant_majuscule(const Appel& appel);
// While the computer's sound server is gone: a call placed is not sent; an answer is not made, the call rings
// on.
inline constexpr const char* texte_appel_sans_serveur_son =
    "Appel impossible : le serveur de son de l'ordinateur ne répond pas, ni micro ni haut-parleur. Réessayez "
    "quand le son sera revenu.";
std::string texte_reponse_sans_serveur_son(const Appel& appel);
bool cible_du_cabinet(const TableAppels& table, std::string_view cible,
                      const std::optional<std::string>& organisation);

// Waits up to 15 × 100 ms for a name, then shows the incoming-call notification.
asio::awaitable<void> notifier_appel_entrant(std::string id, std::optional<std::string> nom,
                                             std::optional<std::string> numero, std::shared_ptr<Coeur> c);

}  // namespace tarvenn::coeur
