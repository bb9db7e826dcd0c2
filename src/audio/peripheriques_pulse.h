// Reading the audio device lists from the sound server (sinks, sources other than monitors, the defaults).
// Blocking: run it off the main thread.
#pragma once

#include "audio/peripheriques.h"

#include <optional>
#include <string>

namespace tarvenn::audio {

// What the server describes, or none when it cannot be reached or does not answer in time.
std::optional<InventaireAudio> lire_inventaire_pulse(
    const std::optional<std::string>& serveur = std::nullopt);

// The lists of the session's sound server (or of `serveur`); both empty when there is no server.
ListesPeripheriques lister_peripheriques_audio(const std::optional<std::string>& serveur = std::nullopt);

}  // namespace tarvenn::audio
