// The engine's reasons for closing a call that mean its audio could not start.
#pragma once

#include <string_view>

namespace tarvenn::moteur {

// True when the reason of a "CALL_CLOSED" is the engine's audio start failing for want of a device: the
// error texts its audio modules give when no player or source of the configured name can be opened
// ("No such device", "Operation not supported", "No such file or directory", or the same codes printed
// negated as "Unknown error -2" / "Unknown error -19" / "Unknown error -95"), whole text, any case.
bool fermeture_sans_peripherique_audio(std::string_view detail);

}  // namespace tarvenn::moteur
