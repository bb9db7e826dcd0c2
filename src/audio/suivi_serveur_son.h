// Whether the sound server is there, followed on one connection kept open: its loss shows with no exchange
// (the connection breaks), its return by a new connection. What the device lists become at each change.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audio/peripheriques.h"

namespace tarvenn::audio {

class ConnexionPulse;

class SuiviServeurSon {
  public:
    // `serveur`: the server address, or none for the session's own server.
    explicit SuiviServeurSon(std::optional<std::string> serveur = std::nullopt);
    ~SuiviServeurSon();
    SuiviServeurSon(const SuiviServeurSon&) = delete;
    SuiviServeurSon& operator=(const SuiviServeurSon&) = delete;

    // Looks once: the device lists to show when this is the first look, when the server went (both lists
    // empty) or when it came back (as it lists them then); none while nothing changed. Blocking: run it off
    // the main thread.
    std::optional<ListesPeripheriques> examiner();

  private:
    std::optional<std::string> serveur_;
    std::unique_ptr<ConnexionPulse> connexion_;
    // As the last look found it; none before the first.
    std::optional<bool> present_;
};

}  // namespace tarvenn::audio
