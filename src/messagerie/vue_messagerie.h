// The messaging screen's document (thread, unread count, presence board, error, revision) and the small
// commands through which the screen says what it shows and asks for fresh readings.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "messagerie/outils_messagerie.h"
#include "postes/presence.h"

namespace tarvenn::messagerie {

// The presence board as the messaging screen reads it.
nlohmann::ordered_json json_presence_messagerie(const postes::Presence& p);

// The command `messagerie`: copied under the lock, written after it.
nlohmann::ordered_json messagerie(coeur::Coeur& c);

void fil_affiche(coeur::Coeur& c, const std::optional<std::string>& fil);
void oublier_fil_notifie(coeur::Coeur& c);
void relire_messages(coeur::Coeur& c);
// Sets whether the screen is visible; wakes the thread loops when it changed and reloads the directory
// (when allowed) when it has just come to the foreground.
void messagerie_premier_plan(const ClientStandardPartage& s, bool visible);

}  // namespace tarvenn::messagerie
