// The JSON carried by the control link: the request the program writes, and what one received payload is (a
// response to a request, an engine event, or something to ignore).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "moteur/evenement_moteur.h"

namespace tarvenn::moteur {

// {"command":…,"params":…,"token":…}, compact, members in this order; invalid UTF-8 is replaced.
std::string formuler_requete(std::string_view commande, std::string_view params, std::string_view jeton);

// The engine's answer to one request: `ok` not a boolean counts as false, `data` not a text as "".
struct ReponseRecue {
    std::string jeton;
    bool ok = false;
    std::string donnees;
    bool operator==(const ReponseRecue&) const = default;
};

struct MessageIgnore {
    bool operator==(const MessageIgnore&) const = default;
};

using MessageMoteur = std::variant<MessageIgnore, ReponseRecue, EvenementMoteur>;

// Reads one payload: not a JSON object, an event to drop, `Autre`, or neither response nor event gives
// `MessageIgnore`.
MessageMoteur lire_message(std::string_view charge);

}  // namespace tarvenn::moteur
