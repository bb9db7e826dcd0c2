// One connection to the sound server on a threaded main loop of its own, with bounded waits, shared by the
// ringtone player and the device lists. Never starts a server: without one, opening fails at once. The client
// library is loaded at the first opening; without it, opening fails as without a server.
#pragma once

#include "audio/bibliotheque_pulse.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvenn::audio {

// How long any single exchange with the sound server may take before it counts as failed.
inline constexpr std::chrono::milliseconds limite_serveur_son{5000};

class ConnexionPulse {
  public:
    // `serveur`: the server address, or none for the session's own server. The error is the client
    // library's error number (PA_ERR_…), positive.
    static std::expected<std::unique_ptr<ConnexionPulse>, int> ouvrir(
        const std::optional<std::string>& serveur, std::chrono::milliseconds limite);
    // The same with the client library `pulse` (as loaded, or the loader's error).
    static std::expected<std::unique_ptr<ConnexionPulse>, int> ouvrir(
        const std::expected<FonctionsPulse, std::string>& pulse, const std::optional<std::string>& serveur,
        std::chrono::milliseconds limite);
    ~ConnexionPulse();
    ConnexionPulse(const ConnexionPulse&) = delete;
    ConnexionPulse& operator=(const ConnexionPulse&) = delete;

    // The client library's functions, for the server's operations.
    const FonctionsPulse& pa() const { return pa_; }
    pa_threaded_mainloop* boucle() const { return boucle_; }
    pa_context* contexte() const { return contexte_; }

    // The context's error number now.
    int erreur() const;

    // The server went (it ended, or its connection broke): nothing sent on this connection arrives any more.
    bool perdue() const;

    // With the loop's lock held: waits until `fini` is true or `limite` passes; true when `fini` is.
    // The server's callbacks must call `signaler` (or the loop's signal) after changing what `fini` reads.
    bool attendre(const std::function<bool()>& fini, std::chrono::milliseconds limite);

    // Waits for an operation of the context to end (done or cancelled); false when it did not in time.
    bool attendre_operation(pa_operation* operation, std::chrono::milliseconds limite);
    // The same for operations sent together (the server answers them in turn, one round trip for all):
    // true when every one is done within `limite`; those still running then are cancelled. A null
    // operation (one the library could not send) counts as failed.
    bool attendre_operations(const std::vector<pa_operation*>& operations, std::chrono::milliseconds limite);

    // For callbacks: wakes the waiting thread. `donnees` is the ConnexionPulse.
    static void signaler(void* donnees);

    // Holds the loop's lock for a scope.
    class Verrou {
      public:
        explicit Verrou(const ConnexionPulse& c) : c_(c) { c_.pa_.threaded_mainloop_lock(c_.boucle_); }
        ~Verrou() { c_.pa_.threaded_mainloop_unlock(c_.boucle_); }
        Verrou(const Verrou&) = delete;
        Verrou& operator=(const Verrou&) = delete;

      private:
        const ConnexionPulse& c_;
    };

  private:
    explicit ConnexionPulse(const FonctionsPulse& pa) : pa_(pa) {}
    const FonctionsPulse pa_;
    pa_threaded_mainloop* boucle_ = nullptr;
    pa_context* contexte_ = nullptr;
    bool demarree_ = false;
};

}  // namespace tarvenn::audio
