// The modules one gateway run loads on the sound server, and the state of what they own there.
//
// Every module is loaded with properties that mark it as this run's (so that the next start removes those of
// a run that ended without removing them), that ask a session manager not to save or give back their state,
// and, for a loopback's streams, a name of the run's own for that use (else the pulse layer of PipeWire names
// them after its process id and a counter, and a session manager's memory grows with every run). A session
// manager or the server may still remember a state per name (PipeWire's 0.4 session manager ignores the
// request) and give it to a new object of that name. So the run keeps, for each module it loaded, the mute it
// means (silenced or not: for a loopback, the stream it plays; for a remapped sink, the sink; for a remapped
// microphone, its source; everything else a module owns always plays), sets it once the module is loaded, and
// sets it again whenever the server reports one of the module's objects new or changed and showing otherwise.
// A module is given back its sound before it is unloaded, so that nothing of this run is remembered silenced.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "moteur/passerelle/runs_sons.h"

struct pa_stream;

namespace tarvenn::audio {
class ConnexionPulse;
}

namespace tarvenn::moteur::passerelle {

class ModulesSons {
  public:
    // Connects to the sound server (`serveur`, or the session's) and follows its objects. The error is a
    // French text (no pulse-compatible server).
    static std::expected<std::unique_ptr<ModulesSons>, std::string> ouvrir(
        const std::optional<std::string>& serveur = std::nullopt);
    // Stops following the server; the modules stay (their owner removes them).
    ~ModulesSons();
    ModulesSons(const ModulesSons&) = delete;
    ModulesSons& operator=(const ModulesSons&) = delete;

    // The server is PulseAudio itself (not another server's pulse layer).
    bool pulseaudio() const { return pulseaudio_; }
    // The server went: every module of the run went with it.
    bool perdu() const;

    // Every module on the server, in its order.
    std::vector<ModuleServeur> modules_serveur();

    // Loads a module of this run; the objects it silences start silenced when `muet`. `flux`: the name its
    // streams go by (a loopback's: what a session manager keys its memory on; the same for the same use from
    // one run to the next). The error is French.
    std::expected<uint32_t, std::string> charger(const std::string& module, const std::string& arguments,
                                                 bool muet = false, const std::string& flux = {});
    // Unloads modules (of this run or not), in this order, in one exchange; their sound given back first.
    void decharger(const std::vector<uint32_t>& modules);
    // The objects the given modules silence, silenced or given back.
    std::expected<void, std::string> taire(const std::set<uint32_t>& modules, bool muet);
    // The streams the given modules own (a loopback's, a remapped device's) move to device `vers`.
    std::expected<void, std::string> deplacer_flux(const std::set<uint32_t>& modules, bool lecture,
                                                   const std::string& vers);
    // Every recording of source `de` moves to source `vers`; how many moved.
    std::expected<std::size_t, std::string> deplacer_enregistrements(const std::string& de,
                                                                     const std::string& vers);
    // A recording of the run's own on source `source`, at `latence`, whose sound goes nowhere, kept until
    // `laisser_reposer` of that source (or the end of the run): the source's device, and the device behind it
    // when it is a remapped one (or the sink, for a sink's monitor), run at that latency meanwhile. A source
    // whose device ran at a long latency (a sink's monitor nobody read at a short one delivers in blocks of
    // up to 2 s on PulseAudio) would hand a recording opened on it its first sound only at the end of the
    // block under way; a sink at a long latency takes what a player wrote as late.
    std::expected<void, std::string> tenir_eveillee(const std::string& source,
                                                    std::chrono::milliseconds latence);
    void laisser_reposer(const std::string& source);
    // When source `source` is the monitor of a sink of no hardware (a virtual device), or a remapped source
    // of one: that sink suspended and resumed at once, which starts its next block now at the latency asked
    // of it now. Such a sink (PulseAudio's null sink) renders a whole block ahead and takes a shorter latency
    // asked by a new recording (`tenir_eveillee`) only at the end of that block: up to 2 s without a sound
    // for a recording opened meanwhile. Nothing for any other source, nor for a sink already
    // rendering little ahead (another recording keeps it at a short latency).
    void relancer_moniteur(const std::string& source);

    // The server's default speaker and microphone, never one of the runs' own devices; for a microphone
    // that is a sink's monitor, that sink.
    struct Defauts {
        std::optional<std::string> sortie;
        std::optional<std::string> entree;
        std::optional<std::string> entree_moniteur_de;
    };
    // Unanswered within the wait: an error, never an empty answer (a server too slow to answer has not lost its
    // devices).
    std::expected<Defauts, std::string> defauts();
    // The server reported a change of its defaults since the last call.
    bool defauts_changes();

    // From now until `limite` (none: no end), every exchange waits at most up to it.
    void limiter(std::optional<std::chrono::steady_clock::time_point> limite) { limite_ = limite; }

  private:
    struct Garde;
    explicit ModulesSons(std::unique_ptr<audio::ConnexionPulse> connexion);
    std::chrono::milliseconds attente() const;
    std::expected<void, std::string> surveiller();
    std::expected<void, std::string> imposer(const std::set<uint32_t>& modules, bool porteurs_seuls = false);

    std::optional<std::chrono::steady_clock::time_point> limite_;
    bool pulseaudio_ = false;
    // Read by the server's callbacks: declared before the connection, whose loop runs them, so that it
    // outlives that loop.
    std::unique_ptr<Garde> garde_;
    std::unique_ptr<audio::ConnexionPulse> connexion_;
    // The recordings that keep sources awake, by source.
    std::map<std::string, pa_stream*> eveils_;
};

}  // namespace tarvenn::moteur::passerelle
