// Lenient reading of the switch's station messages: one message read or dropped on its own, and one answer
// of the thread whose unreadable messages are left out without costing the others.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commun/json_positions.h"
#include "messagerie/message_poste.h"

namespace tarvenn::messagerie {

inline constexpr const char* auteur_collegue = "Collègue";
inline constexpr const char* auteur_illisible = "Auteur illisible";

// One message, or none when the value cannot be read or lacks `id` or `fil`. `organisation_repli` fills a
// message that names no organisation.
std::optional<MessagePoste> lire_message_poste(const commun::Json& valeur,
                                               const std::optional<std::string>& organisation_repli);

// A whole answer of the thread; none when the text is not one JSON object of the expected members.
// Each message is read with the answer's `organisation`, else `organisation_demandee`, as fallback.
std::optional<ReponseMessages> lire_reponse_messages(std::string_view corps,
                                                     const std::optional<std::string>& organisation_demandee);

// A taking read from any JSON value (none when it is not a readable `PriseMessage`).
std::optional<PriseMessage> lire_prise_message(const commun::Json& valeur);

}  // namespace tarvenn::messagerie
