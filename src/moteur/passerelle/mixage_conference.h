// The conference's sound, built in the sound server: the engine 1.0 mixes no calls, but it plays and
// records each call through a stream of its own there. Each call's received voice goes to a sink of its own,
// heard on the user's speaker and mixed, with the user's microphone, into what the other calls record.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvenn::audio {
class ConnexionPulse;
}

namespace tarvenn::moteur::passerelle {

// One stream of the engine in the sound server: its index, the client that opened it (the engine keeps the
// client when it creates the stream anew after an underrun) and the sink or source it is attached to.
struct FluxSon {
    uint32_t index = 0;
    uint32_t client = 0;
    uint32_t appareil = 0;
    bool operator==(const FluxSon&) const = default;
};

struct FluxMoteur {
    std::vector<FluxSon> lectures;  // playback streams, by client
    std::vector<FluxSon> captures;  // recording streams, by client
};

// One call of the conference: the clients of its playback and its recording streams.
struct AppelMixe {
    uint32_t client_lecture = 0;
    uint32_t client_capture = 0;
};

class MixageConference {
  public:
    // Connects to the sound server (`serveur`, or the session's). The error is a French text.
    static std::expected<std::unique_ptr<MixageConference>, std::string> ouvrir(
        const std::optional<std::string>& serveur);
    // Puts every stream back on the user's speaker and microphone and removes what it built.
    ~MixageConference();
    MixageConference(const MixageConference&) = delete;
    MixageConference& operator=(const MixageConference&) = delete;

    // The streams that process `pid` has open now.
    std::expected<FluxMoteur, std::string> flux_de(pid_t pid);

    // Joins `appels` (two or more): sinks and loopbacks for the mix, each call's streams moved to its own,
    // and moved again whenever the engine creates one of them anew. `haut_parleur` and `micro` are the sink
    // and source indices of the user's devices. Built once; the error is a French text.
    std::expected<void, std::string> joindre(const std::vector<AppelMixe>& appels, uint32_t haut_parleur,
                                             uint32_t micro);

  private:
    explicit MixageConference(std::unique_ptr<audio::ConnexionPulse> connexion);
    std::expected<uint32_t, std::string> charger(const std::string& module, const std::string& arguments);
    void deplacer(bool lecture, uint32_t index, const std::string& vers);
    void defaire();
    // A stream of a joined client created anew goes back where it belongs.
    void replacer(bool lecture, uint32_t index, uint32_t client);
    friend struct RappelsMixage;

    std::vector<uint32_t> modules_;
    // Where each client's stream belongs while joined: a sink name (playback) or a source name (recording).
    std::map<uint32_t, std::string> lectures_;
    std::map<uint32_t, std::string> captures_;
    uint32_t haut_parleur_ = 0;
    uint32_t micro_ = 0;
    bool actif_ = false;
    // Declared last, destroyed first: no callback of its loop outlives the members above.
    std::unique_ptr<audio::ConnexionPulse> connexion_;
};

}  // namespace tarvenn::moteur::passerelle
