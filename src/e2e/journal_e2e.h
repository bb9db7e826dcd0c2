// A conversation's log on the service, applied locally: the per-conversation cursor, this device's own
// commits echoed by the log, senders missing from the directory, the stop cases, and the catch-up page by
// page followed by the service's list of devices to remove.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "chiffrement-perso/reception.h"
#include "e2e/espace_personnel.h"
#include "e2e/evenements_e2e.h"

namespace tarvenn::e2e {

inline constexpr std::size_t taille_page_journal = 200;
// Directory refreshes for one entry (or one Welcome) whose sender stays unknown.
inline constexpr int rafraichissements_max = 8;
// A message of another device that does not open is stored in its place as a message of this genre,
// whose content is the line the conversation shows, and whose idClient is this prefix then its log position.
inline constexpr const char* genre_illisible = "illisible";
inline constexpr const char* texte_message_illisible = "Message illisible";
inline constexpr std::string_view prefixe_id_illisible = "illisible-";

// Both texts read as ranks and the entry's is at most the cursor's.
bool deja_applique(const std::optional<std::string>& curseur, std::string_view rang);

// What the outcome of receiving one entry means for the conversation.
struct IssueEntree {
    std::optional<EvenementE2e> evenement;
    std::optional<MessageLocal> historique;  // appended to the history
    bool avance = true;                      // the cursor moves to the entry
    bool arret = false;                      // processing of the conversation stops here
    bool sauver = true;                      // the space is saved after the entry
    bool illisible = false;                  // the content does not open (the entry is dropped)
};
IssueEntree issue_reception(std::string_view conversation_id,
                            const chiffrement::ResultatChiffrement<chiffrement::Reception>& recu);
// The conversation's log was read to its end: its fetching again after a damaged history is over (a save
// is marked when there was one).
void finir_reprise(EspacePersonnel& espace, const std::string& conversation_id);

// The line stored for the entry at `rang` of `expediteur` that does not open: its account as the directory
// knows it, timed as the conversation's last message (so that it shows in its place), else now.
MessageLocal message_illisible(const EspacePersonnel& espace, const std::string& conversation_id,
                               const std::string& rang, const std::string& expediteur);

// The save after an applied entry: the new stored messages go to the history's journal and the client and
// cursors are sealed again, flushed to disk each time. A save is skipped while the time since the previous
// one is under nine times what that one cost, which keeps saving under a tenth of the work. A skipped save is
// marked; the entries it covers are fetched again if the program stops before the next save (the cursor is
// saved with the state it belongs to). `terminer_sauvegardes` saves a marked space. Both run inside a
// command, whose own save at its end answers a failure: a failed save here is logged and leaves the space
// marked.
void persister_apres_entree(EspacePersonnel& espace);
void terminer_sauvegardes(EspacePersonnel& espace);

// Applies the entries (JSON values) in log order, appending events. True when processing stopped. A message
// of another device that does not open is stored and reported as a `message_illisible`. Entries at or before
// the conversation's `reprises` position were applied before its cursor went back: their commits are passed
// over and the messages of others read again. While the conversation is fetched again, this device's own
// messages (which it cannot open) pass as echoes while `propres_gardes` counts some still held, and are then
// stored as unreadable in their place. The last
// entries may be left marked unsaved: the caller ends with `terminer_sauvegardes` (or saves the space).
chiffrement::ResultatService<bool> appliquer_entree(EspacePersonnel& espace,
                                                    const std::string& conversation_id,
                                                    const JsonE2e& entrees, EvenementsE2e& evenements);

// Fetches and applies the log after the cursor, then lets the service's removals take effect; ends with
// every applied entry saved.
chiffrement::ResultatService<EvenementsE2e> rattraper_conversation(EspacePersonnel& espace,
                                                                   const std::string& conversation_id);

}  // namespace tarvenn::e2e
