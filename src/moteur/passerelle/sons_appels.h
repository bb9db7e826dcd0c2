// The calls' sound on the sound server, for the engine 1.0 (which has no mixing of its own): each call plays
// and records through a slot of the server, so that two calls can be joined there.
//
// Slot k of this gateway run ("<prefix>k_…", the prefix the same from one run to the next: see runs_sons.h):
// "<prefix>k_out", a remapped sink whose master is the chosen speaker, where the engine plays the call (its
// monitor carries that call alone); and what the engine records, in one of two wirings:
// - direct (PulseAudio): "<prefix>k_in", a remapped source of the chosen microphone, which adds no delay,
//   kept awake while a call holds the slot (so that the engine's recording, opened at the answer, is fed at
//   once), as is "<prefix>k_out" (so that the engine's player, closed at each hold and resume, ends at once).
//   Joining slots a and b gives each a mix, a null sink "<prefix>k_mix" fed by loopbacks from the microphone
//   and from the other slot's monitor, and moves the engine's recording of the slot to the mix's monitor;
//   leaving moves it back. (PipeWire's pulse layer has the engine record silence from a remapped source.)
// - through a loopback (every other server): "<prefix>k_in", a null sink whose monitor the engine records,
//   fed by a loopback from the microphone while a call holds the slot and is heard (a mute or a hold removes
//   that loopback: nothing of the run's is ever silenced as a stream). Joining adds a loopback from each
//   slot's monitor into the other's input. The microphone's loopback delays every call a little.
// Each party hears the other two, the speaker plays both calls. The modules and the state of what they own
// (the mutes of a hold and of the user's mute) are kept by modules_sons.h.
//
// The microphone and the speaker: the devices chosen, else the server's defaults, followed whenever the
// server reports them changed (a headset plugged in, a desktop setting its devices after its sound server
// started): every slot, in use or not, has its microphone's and its speaker's streams moved onto them. The
// monitor of the speaker is never a microphone: a server that has no microphone yet (a desktop's, in the
// seconds after it started) gives it as its default source, and each call would send its party its own
// voice. Until there is a microphone, the slots listen to a silent sink of the run's own
// ("<prefix>sans_micro").
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/peripheriques.h"
#include "moteur/passerelle/modules_sons.h"

namespace tarvenn::moteur::passerelle {

inline constexpr const char* prefixe_modules_sons = audio::prefixe_peripheriques_appels;

class SonsAppels {
  public:
    // Connects to the sound server (`serveur`, or the session's), removes the modules that runs no longer
    // alive left there and takes the first set of names no run alive holds. The error is a French text (no
    // pulse-compatible server).
    static std::expected<std::unique_ptr<SonsAppels>, std::string> ouvrir(
        const std::optional<std::string>& serveur = std::nullopt);
    // The sound server went (it ended or restarted): the slots went with it.
    bool perdu() const { return modules_->perdu(); }
    // Connects again to the server that went and comes back, with the names this run had when no other
    // run took them meanwhile; the slots are to be prepared again. The error is French (still no server).
    std::expected<void, std::string> retablir();

    // Removes every module of this run (also done at destruction; removing twice does nothing). Within
    // `delai` when given: what the server has not done by then is left as it is.
    void retirer_tout(std::optional<std::chrono::milliseconds> delai = std::nullopt);
    ~SonsAppels();
    SonsAppels(const SonsAppels&) = delete;
    SonsAppels& operator=(const SonsAppels&) = delete;

    // The names the engine opens for slot k ("<prefix>k_out"; "<prefix>k_in" or "<prefix>k_in.monitor").
    std::string lecture(int k) const;
    std::string capture(int k) const;

    // The slot's two sinks exist (created when missing).
    std::expected<void, std::string> preparer(int k);
    // Direct wiring, or through a loopback.
    bool direct() const { return direct_; }
    // A call holds slot k: the microphone feeds it. Released: its joins and microphone loopback go.
    std::expected<void, std::string> occuper(int k);
    void liberer(int k);
    // Slots a and b hear each other; `separer` undoes it (both orders name the same pair).
    std::expected<void, std::string> joindre(int a, int b);
    void separer(int a, int b);
    bool joints(int a, int b) const;

    // The user's mute where the server carries the calls: the microphone's way into slot k (what the engine
    // records there, alone or mixed) silenced, or given back. Kept for the slot until it is released.
    std::expected<void, std::string> taire_micro(int k, bool muet);
    // Slot k no longer reaches the speaker, or again (a held call is never played). Kept until released.
    std::expected<void, std::string> taire_sortie(int k, bool muet);

    // The device choice: every slot plays to `sortie` / listens to `entree` (a server device name), from now
    // on and for the slots in use.
    std::expected<void, std::string> choisir_sortie(const std::string& sortie);
    std::expected<void, std::string> choisir_entree(const std::string& entree);
    // The server's defaults as they are now, when it reported them changed since the last look (the devices
    // chosen aside).
    std::expected<void, std::string> suivre_defauts();

    // The names the slots take.
    const std::string& prefixe() const { return prefixe_; }

  private:
    SonsAppels(std::unique_ptr<ModulesSons> modules, std::string prefixe, std::optional<std::string> serveur);
    // The modules of ended runs removed; the first set of names no run alive holds.
    static std::string preparer_serveur(ModulesSons& modules);
    std::string nom(int k, const char* cote) const;
    // Every slot's microphone and speaker on the devices wanted now (see above).
    std::expected<void, std::string> accorder();
    // The microphone the slots listen to (a server source name).
    std::expected<std::string, std::string> micro();
    // Every way of the microphone into the slots and the mixes taken from `source` from now on.
    std::expected<void, std::string> deplacer_micro(const std::string& source);
    // The streams of the speaker (the slots' remapped sinks).
    std::set<uint32_t> flux_sortie() const;
    // A loopback from `source` into `puits`; `d_ou` names what it carries ("micro", or the other slot's
    // monitor).
    std::expected<uint32_t, std::string> boucle(const std::string& source, const std::string& puits,
                                                const std::string& d_ou, bool fixe, bool muet = false);
    std::expected<uint32_t, std::string> melange(int k, int autre, std::vector<uint32_t>& modules);
    void defaire(int a, int b, const std::vector<uint32_t>& modules);
    std::expected<void, std::string> appliquer_micro(int k);
    struct Emplacement;
    std::expected<void, std::string> brancher_micro(int k, Emplacement& e);
    // Direct wiring: slot k's microphone and speaker no longer kept awake.
    void laisser_reposer(int k);

    std::unique_ptr<ModulesSons> modules_;
    std::optional<std::string> serveur_;
    std::string prefixe_;
    struct Emplacement {
        uint32_t sortie = 0;
        uint32_t entree = 0;
        // Loopback wiring: the microphone's loopback into the slot, while a call holds it and is heard.
        std::optional<uint32_t> micro;
        // A call holds the slot.
        bool occupe = false;
    };
    std::map<int, Emplacement> emplacements_;
    bool direct_ = false;
    // The modules of each join, in loading order.
    std::map<std::pair<int, int>, std::vector<uint32_t>> jonctions_;
    // Direct wiring: the microphone's loopback into each joined slot's mix.
    std::map<int, uint32_t> micros_melanges_;
    // The slots whose microphone, and whose playing, the user's mute and a hold silence.
    std::set<int> micros_coupes_;
    std::set<int> sorties_coupees_;
    // The chosen devices; none: the server's default.
    std::optional<std::string> sortie_choisie_;
    std::optional<std::string> entree_choisie_;
    // The devices the slots' streams are on (none before the first slot), and the silent sink the slots
    // listen to while there is no microphone.
    std::optional<std::string> micro_en_place_;
    std::optional<std::string> sortie_en_place_;
    std::optional<uint32_t> sans_micro_;
    // The last look at the server's defaults went unanswered.
    bool defauts_a_relire_ = false;
};

}  // namespace tarvenn::moteur::passerelle
