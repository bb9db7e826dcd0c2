// The records kept in the end-to-end state document: stored messages with their authenticity proofs, the
// per-conversation cursors, and their JSON writers and readers (members written in byte order of names).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "coffre/fichier_scelle.h"
#include "commun/json_lecture.h"

namespace tarvenn::e2e {

// Authenticity proof kept with a message (the fields of its envelope).
struct Preuve {
    std::uint8_t v = 0;
    std::string conversation_id;
    std::string id_client;
    std::string appareil_id;
    std::int64_t horodatage = 0;
    std::string genre;
    std::string contenu;
    std::string nonce;
    std::string signature;
    bool operator==(const Preuve&) const = default;
};

struct MessageLocal {
    std::string conversation_id;
    std::string id_client;
    std::string compte_id;
    std::string appareil_id;
    std::string genre;
    std::string contenu;
    std::int64_t horodatage = 0;  // milliseconds since 1970-01-01 UTC
    std::optional<Preuve> preuve;
    // The log position of the entry the message was read from (received messages, echoes of sends whose
    // answer was lost, unreadable entries); none for a send the service acknowledged, and for messages
    // stored before positions were kept. Kept in the history's journal only (member "rang" of its records):
    // a journal damaged before its end sends each conversation's cursor back to the last position it still
    // holds.
    std::optional<std::string> rang{};
    bool operator==(const MessageLocal&) const = default;
};

// A log position: an optional leading "+", then decimal digits that fit in 64 bits.
std::optional<std::uint64_t> lire_rang(std::string_view texte);

// Per conversation, the rank of the last log entry applied, a decimal text.
using CurseursSynchro = std::map<std::string, std::string>;

struct Persiste {
    CurseursSynchro curseurs;
    std::vector<MessageLocal> historique;
};

// Where the stored messages lie (historique_scelle_e2e.h): the journal file of the e2e folder, its key, and
// the records and bytes the state document covers. Member "historique" of the state document.
struct RepereHistorique {
    CleScellement cle{};
    std::string fichier;
    std::uint64_t nombre = 0;
    std::uint64_t taille = 0;
    bool operator==(const RepereHistorique&) const = default;
};

nlohmann::json json_preuve(const Preuve& preuve);
nlohmann::json json_message_stocke(const MessageLocal& message);
// A record of the history's journal: the stored message with its log position, when known, in "rang".
nlohmann::json json_message_journal(const MessageLocal& message);
nlohmann::json json_persiste(const Persiste& persiste);
// "historique-" then 16 lowercase hexadecimal digits, then ".bin".
bool nom_journal_historique_valide(std::string_view nom);
// {"cle": standard padded Base64 of the key, "fichier", "nombre", "taille"}.
nlohmann::json json_repere_historique(const RepereHistorique& repere);
// None unless every member is there with its type: a 32-byte key, a journal name of the e2e folder, two
// unsigned integers.
std::optional<RepereHistorique> lire_repere_historique(const commun::Json& valeur);
MessageLocal cloner_message_local(const MessageLocal& message);

// Strict readers: an object matched by name (unknown members ignored) or an array in declared order.
commun::ResultatLecture lire_json(const commun::Json& v, Preuve& p, const commun::ContexteLecture& c);
commun::ResultatLecture lire_json(const commun::Json& v, MessageLocal& m, const commun::ContexteLecture& c);

// The device's local data from the member `local`. It never fails: an unusable shape gives empty cursors
// and history; a cursor that is not an unsigned 64-bit decimal, or one malformed stored message, is
// skipped without dropping the others, and logged without its content.
Persiste lire_persiste_local(const commun::Json& local);

}  // namespace tarvenn::e2e
