// Received messages into the local thread: the merge that keeps one record per id, sorted and capped at
// 500, the recording of an answer of a thread loop, one grouped notification, and the opening of a thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "coeur/coeur.h"
#include "messagerie/message_poste.h"

namespace tarvenn::messagerie {

inline constexpr std::size_t messages_max = 500;
inline constexpr const char* titre_nouveau_message = "Nouveau message";

// Merges `arrivants` into `fil` (in place): a known id replaces its record, a new message is appended; then
// sorts and keeps the newest 500. Returns copies of the new messages of others explicitly unread.
std::vector<MessagePoste> fusionner_messages(std::vector<MessagePoste>& fil,
                                             std::vector<MessagePoste> arrivants);

// Records a good answer of the thread `cle` ("" = the station's own organisation) under the thread's lock,
// publishes when it brought messages, and returns the messages worth a notification (none on the very first
// merge after a start or a reset). `generation`: the thread's generation when the read was asked for; an
// answer to a read asked for before the thread started over is dropped whole.
std::vector<MessagePoste> integrer_messages_recus(coeur::Coeur& c, std::vector<MessagePoste> messages,
                                                  std::optional<std::string> curseur,
                                                  std::optional<std::string> organisation,
                                                  const std::string& cle,
                                                  std::optional<uint64_t> generation = std::nullopt);

// The body of the notification of these messages; none when the list is empty.
std::optional<std::string> corps_notification(const std::vector<MessagePoste>& messages);

// Drops what the user is looking at, marks the notified thread, publishes, and posts at most one
// notification.
void notifier_nouveaux_messages(coeur::Coeur& c, std::vector<MessagePoste> messages);

// Opens the thread of the message asked for once it is in the thread: emits `ouvrir_fil`, then publishes.
void servir_message_a_ouvrir(coeur::Coeur& c);

}  // namespace tarvenn::messagerie
