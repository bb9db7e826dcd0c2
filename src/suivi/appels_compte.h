// Account calls: the end-to-end encrypted calls of the user's personal space run in the interface; the native
// side only records the missed ones in the call history (once each) with a notification.
#pragma once

#include <optional>
#include <string>

#include "coeur/coeur.h"

namespace tarvenn::suivi {

// Adds the missed account call `appel` (32 lower-case hexadecimal characters, else ignored) to the history as
// "compte-<appel>", once; `depuis` (RFC 3339, stored in UTC with milliseconds) dates it, else now. Saves and
// publishes the history, then shows "Appel chiffré manqué" (or its video form).
void noter_appel_compte_manque(coeur::Coeur& c, const std::string& appel,
                               const std::optional<std::string>& nom, std::optional<bool> video,
                               const std::optional<std::string>& depuis);

}  // namespace tarvenn::suivi
