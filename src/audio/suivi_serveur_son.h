// Whether the sound server is there, followed on one connection kept open: its loss shows with no exchange
// (the connection breaks), its return by a new connection. What the device lists become at each change,
// those the server reports while it stays included (a device plugged in, or the devices a server just back
// sets up a moment after it answers).
#pragma once

#include <atomic>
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
    // empty), when it came back, or when its devices or defaults changed since; none while the lists stay as
    // last shown. Blocking: run it off the main thread.
    std::optional<ListesPeripheriques> examiner();

  private:
    void fermer();

    std::optional<std::string> serveur_;
    std::unique_ptr<ConnexionPulse> connexion_;
    // The server reported a change of its devices or defaults since the last listing (set on its loop).
    std::atomic<bool> change_{false};
    // The lists last given.
    std::optional<ListesPeripheriques> derniers_;
};

}  // namespace tarvenn::audio
