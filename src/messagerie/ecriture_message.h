// A station message in the JSON form the interface reads: every member always present, in a fixed order,
// absent texts written as null, the voice flags written only when set.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "messagerie/message_poste.h"

namespace tarvenn::messagerie {

nlohmann::ordered_json json_message_poste(const MessagePoste& m);

// {id, nom}: the occupant of a station or of a message author.
nlohmann::ordered_json json_occupant(const std::optional<OccupantRef>& o);

}  // namespace tarvenn::messagerie
