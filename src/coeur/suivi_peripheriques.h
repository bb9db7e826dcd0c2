// The audio device lists follow the sound server as the desktop changes it: emptied when the server goes (the
// window then says that the computer has no sound, and that a call cannot connect), listed again once it is
// back; each change published.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "coeur/coeur.h"

namespace tarvenn::coeur {

// How often the sound server is looked at.
inline constexpr std::chrono::milliseconds pas_suivi_peripheriques{1000};

// Runs until the core's clock cancels its waits. The first look lists the devices as found. `serveur`: the
// server address, or none for the session's own server. Needs the core's runtime (its blocking pool).
asio::awaitable<void> suivre_peripheriques(CoeurPartage c, std::optional<std::string> serveur = std::nullopt);

}  // namespace tarvenn::coeur
