// The stored messages of the personal space, kept on disk apart from `etat.bin` in an append-only journal
// of sealed records: the save after an applied entry writes the new messages and a small state document,
// instead of sealing the whole history again, so its cost does not grow with the history.
//
// Layout. The journal is one file of the e2e folder, "historique-<16 hex digits>.bin": a run of records, each
// a 4-byte big-endian length then that many bytes sealed like the local files ("KZVv1\0", nonce, AES-256-GCM
// ciphertext and tag) under the journal's own key. A record's plaintext is its position in the journal (8
// bytes, big-endian) then the message's compact JSON, with the member "rang" when the message was read from a
// conversation's log (its entry's position; records written before positions were kept have none, and a
// reader that predates it ignores it). The state document of `etat.bin` (member "historique")
// names the file and holds its key, with the number of records and of bytes it covers; the key thus goes
// wherever `etat.bin` goes; the local erase removes the journal files with `etat.bin`.
//
// Order. A save appends the new records and flushes them to disk before `etat.bin` is replaced: the state
// on disk never covers more than the journal holds, so a cursor is never saved ahead of the messages its
// entries produced (a restart fetches again the entries whose save did not complete). Bytes after the
// covered length (an append whose state was never written, a tail torn by a kill) are never read; the
// length, position and tag of every record refuse a damaged or moved one, which ends the reading there.
//
// Damage. A journal that ends before the records the state covers (cut, altered) has lost the messages after
// the damage, while the cursors saved with the state are past their entries: each conversation's cursor goes
// back to the position of the last message read from its log that the journal still holds, and the state
// keeps, in "reprises", where it was, so that the catch-up reads the messages of others again without
// applying anything else twice (journal_e2e.h); with it, in "gardes", how many of this device's own messages
// (which carry no position) the journal still holds after that position, so that every own message after
// them, up to the log's end, gets a line in its place. The damaged journal itself is set aside as it is
// (coffre/fichiers_mis_de_cote.h) and told to the window with the number of messages lost. The state
// document also keeps the sends whose answer never came ("envois", espace_personnel.h).
//
// Rewrite. When the journal no longer matches the space in memory (no journal yet, a history replaced or
// shortened, a file longer or shorter than covered after a kill or a write by another program), the whole
// history goes to a new file under a new key, `etat.bin` then names it, and the other journal files are
// removed, but for one that this process could not read, which stays where it lies. This is also how a state
// document that still holds its history inline is migrated, once. Nothing trims the history, so a journal
// only grows and needs no compaction.
//
// Sharing. Every save and load of a folder holds an exclusive lock on "historique.verrou": between two
// programs, and between two states of one program, a save never cuts records from under another writer's
// state, and a load never meets a journal half removed.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "coffre/coffre.h"
#include "e2e/espace_personnel.h"

namespace tarvenn::e2e {

inline constexpr const char* fichier_verrou_historique = "historique.verrou";

// Writes the state document; by default sealed into `etat.bin` (sceller_fichier_e2e).
using EcritureEtatE2e = std::function<std::expected<void, std::string>(std::string_view clair)>;

// Appends the messages added since the last save to the journal (or writes a new journal), flushes it, then
// writes the state document and removes the journals it does not name. A failed journal write leaves the
// files and the space's journal mark as they were; after a failed state write the next save goes on from the
// journal as written.
[[nodiscard]] std::expected<void, std::string> ecrire_espace_scelle(const std::filesystem::path& dossier,
                                                                    Coffre& coffre, EspacePersonnel& espace,
                                                                    const EcritureEtatE2e& ecrire_etat = {});

// Reads `etat.bin` (the texts of charger_etat_bin) and the journal it names. A journal missing or damaged
// gives the messages read before the damage, logged without their content; a damaged one is set aside
// (coffre/fichiers_mis_de_cote.h) and the next save writes a new journal. A journal that is there but does
// not read fails the load ("historique e2e : accès refusé"): it is left in place, and no save removes,
// replaces or appends to it until it reads (coffre/fichiers_illisibles.h). An `etat.bin` that none of the
// keys of `cle-e2e` opens is set aside with the journals of the folder, and the space reads as not opened
// on this device. The space has no save hook and an empty connection.
std::expected<EspacePersonnel, std::string> charger_espace_scelle(const std::filesystem::path& dossier,
                                                                  Coffre& coffre);

// Removes the journal files of the folder (the local erase).
std::expected<void, std::string> effacer_historique_scelle(const std::filesystem::path& dossier);

}  // namespace tarvenn::e2e
