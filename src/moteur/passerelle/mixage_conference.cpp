/*
 * Joins several calls into one conference by having the sound server do the mixing with null sinks
 * and loopbacks, then moving the calls' streams onto them. After the connection is opened, the
 * stream listing gives the client ids by which calls are described. Joining loads the modules,
 * records where each client belongs, subscribes to new streams and moves those already open. From
 * then on the server's callbacks look up the same client maps to place streams that appear later.
 * Undoing runs on a failed join and on destruction; it moves the streams back and unloads the
 * modules. The maps, the module list and the active flag are used under the loop's lock.
 */
#include "moteur/passerelle/mixage_conference.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "audio/connexion_pulse.h"

namespace tarvenn::moteur::passerelle {

using audio::ConnexionPulse;

namespace {

// How long one exchange with the sound server may take.
constexpr std::chrono::milliseconds limite_son{3000};
// The delay of each loopback: short enough for a conversation, long enough for a loaded machine.
constexpr int latence_boucle_ms = 60;
constexpr const char* texte_serveur_son_muet = "le serveur de son ne répond pas";

// The names of what one gateway builds (one conference at a time per gateway).
std::string prefixe_noms() {
    // The process id keeps two gateways on one sound server from choosing the same names: process
    // 1234 gets "tarvenn_conference_1234_voix_1" for its first voice sink.
    return fmt::format("tarvenn_conference_{}_", ::getpid());
}

struct Collecte {
    const audio::FonctionsPulse* pa = nullptr;
    // Only the streams of this process id, when given.
    std::optional<std::string> pid;
    std::vector<FluxSon> flux;

    void ajouter(uint32_t index, uint32_t client, uint32_t appareil, const pa_proplist* proprietes) {
        // A stream opened by no client, such as a loopback module's own, carries PA_INVALID_INDEX
        // and could not be matched to a call.
        if (client == PA_INVALID_INDEX) return;
        if (pid) {
            // The property is text, so the process id is compared as a string; a stream that does
            // not carry it is left out once a pid is asked for.
            const char* p = pa->proplist_gets(proprietes, PA_PROP_APPLICATION_PROCESS_ID);
            if (p == nullptr || *pid != p) return;
        }
        flux.push_back({index, client, appareil});
    }
};

// Called for each playback stream; a nonzero `fin` marks the end of the list or an error and
// brings no entry.
void collecter_lecture(pa_context*, const pa_sink_input_info* i, int fin, void* donnees) {
    if (fin == 0 && i != nullptr)
        static_cast<Collecte*>(donnees)->ajouter(i->index, i->client, i->sink, i->proplist);
}

void collecter_capture(pa_context*, const pa_source_output_info* i, int fin, void* donnees) {
    if (fin == 0 && i != nullptr)
        static_cast<Collecte*>(donnees)->ajouter(i->index, i->client, i->source, i->proplist);
}

// Orders by client, then by stream index: (client 9, index 4), (7, 12), (7, 3) become (7, 3), (7,
// 12), (9, 4).
void trier(std::vector<FluxSon>& flux) {
    std::sort(flux.begin(), flux.end(), [](const FluxSon& a, const FluxSon& b) {
        return a.client != b.client ? a.client < b.client : a.index < b.index;
    });
}

// The streams (of process `pid` when given); the loop's lock must be held.
std::expected<FluxMoteur, std::string> lister(ConnexionPulse& c, std::optional<std::string> pid) {
    const auto& pa = c.pa();
    FluxMoteur resultat;
    Collecte lectures{&pa, pid, {}};
    // The two lists are separate exchanges, each with its own limit, so they are not one snapshot
    // of the server. If either fails, no partial result is returned.
    if (!c.attendre_operation(pa.context_get_sink_input_info_list(c.contexte(), collecter_lecture, &lectures),
                              limite_son))
        return std::unexpected(std::string(texte_serveur_son_muet));
    Collecte captures{&pa, std::move(pid), {}};
    if (!c.attendre_operation(
            pa.context_get_source_output_info_list(c.contexte(), collecter_capture, &captures), limite_son))
        return std::unexpected(std::string(texte_serveur_son_muet));
    resultat.lectures = std::move(lectures.flux);
    resultat.captures = std::move(captures.flux);
    trier(resultat.lectures);
    trier(resultat.captures);
    return resultat;
}

}  // namespace

// The sound server's callbacks, run on its loop's thread with the loop's lock held.
struct RappelsMixage {
    static void evenement(pa_context* contexte, pa_subscription_event_type_t type, uint32_t index,
                          void* donnees) {
        // Only creation counts. Moving a stream is reported as a change, so the moves made here do
        // not trigger further moves.
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) return;
        auto* m = static_cast<MixageConference*>(donnees);
        const auto& pa = m->connexion_->pa();
        // The event gives only an index, while the maps are keyed by client, so the stream's
        // details are requested first and the answer arrives in `lecture` or `capture`.
        pa_operation* o = nullptr;
        switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
            case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
                o = pa.context_get_sink_input_info(contexte, index, lecture, m);
                break;
            case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
                o = pa.context_get_source_output_info(contexte, index, capture, m);
                break;
            default:
                break;
        }
        // This drops only the local reference; the request goes on and its callback still runs.
        if (o != nullptr) pa.operation_unref(o);
    }
    static void lecture(pa_context*, const pa_sink_input_info* i, int fin, void* donnees) {
        if (fin == 0 && i != nullptr) static_cast<MixageConference*>(donnees)->replacer(true, i->index, i->client);
    }
    static void capture(pa_context*, const pa_source_output_info* i, int fin, void* donnees) {
        if (fin == 0 && i != nullptr)
            static_cast<MixageConference*>(donnees)->replacer(false, i->index, i->client);
    }
};

MixageConference::MixageConference(std::unique_ptr<ConnexionPulse> connexion)
    : connexion_(std::move(connexion)) {}

std::expected<std::unique_ptr<MixageConference>, std::string> MixageConference::ouvrir(
    const std::optional<std::string>& serveur) {
    auto c = ConnexionPulse::ouvrir(serveur, limite_son);
    if (!c) return std::unexpected(fmt::format("serveur de son injoignable (erreur {})", c.error()));
    return std::unique_ptr<MixageConference>(new MixageConference(std::move(*c)));
}

MixageConference::~MixageConference() {
    defaire();
}

std::expected<FluxMoteur, std::string> MixageConference::flux_de(pid_t pid) {
    ConnexionPulse::Verrou verrou(*connexion_);
    return lister(*connexion_, std::to_string(pid));
}

// Expects the loop's lock to be held, as `joindre` does. The index starts as PA_INVALID_INDEX, so
// a load the server refuses and an answer that never came both end as an error. Loaded modules are
// kept in load order, which `defaire` relies on.
std::expected<uint32_t, std::string> MixageConference::charger(const std::string& module,
                                                               const std::string& arguments) {
    struct Charge {
        ConnexionPulse* c;
        uint32_t index = PA_INVALID_INDEX;
    } charge{connexion_.get()};
    const auto& pa = connexion_->pa();
    auto* o = pa.context_load_module(
        connexion_->contexte(), module.c_str(), arguments.c_str(),
        [](pa_context*, uint32_t index, void* donnees) { static_cast<Charge*>(donnees)->index = index; },
        &charge);
    if (!connexion_->attendre_operation(o, limite_son) || charge.index == PA_INVALID_INDEX)
        return std::unexpected(fmt::format("le serveur de son refuse {}", module));
    modules_.push_back(charge.index);
    return charge.index;
}

// Sends the move without waiting for its result. This is also reached from the server's callbacks
// on the loop's own thread, which must not block waiting for an answer that same thread has to
// process.
void MixageConference::deplacer(bool lecture, uint32_t index, const std::string& vers) {
    const auto& pa = connexion_->pa();
    auto* o = lecture ? pa.context_move_sink_input_by_name(connexion_->contexte(), index, vers.c_str(),
                                                           nullptr, nullptr)
                      : pa.context_move_source_output_by_name(connexion_->contexte(), index, vers.c_str(),
                                                              nullptr, nullptr);
    if (o != nullptr) pa.operation_unref(o);
}

void MixageConference::replacer(bool lecture, uint32_t index, uint32_t client) {
    // The answer to a request sent before `defaire` may still arrive after it, and must not move
    // anything then.
    if (!actif_) return;
    const auto& cibles = lecture ? lectures_ : captures_;
    // Streams of clients outside the conference are not in the map and stay where they are.
    if (auto it = cibles.find(client); it != cibles.end()) deplacer(lecture, index, it->second);
}

// Loads two null sinks per call and, for n calls, n + 1 loopbacks per call: one to the speaker, n
// - 1 to the other mixes, one from the microphone. Two calls make 4 sinks and 6 loopbacks; three
// make 6 and 12.
std::expected<void, std::string> MixageConference::joindre(const std::vector<AppelMixe>& appels,
                                                            uint32_t haut_parleur, uint32_t micro) {
    if (appels.size() < 2 || actif_ || !modules_.empty())
        return std::unexpected(std::string("conférence déjà réunie ou sans deux appels"));
    // Removes whatever was loaded before the failure, which leaves the object ready for another
    // attempt. It runs with the lock already held and `defaire` takes it again, so the lock has to
    // be re-entrant.
    auto echec = [&](std::string texte) -> std::expected<void, std::string> {
        defaire();
        return std::unexpected(std::move(texte));
    };
    {
        ConnexionPulse::Verrou verrou(*connexion_);
        // Kept before anything is built, because `defaire` sends the streams back to these two
        // devices.
        haut_parleur_ = haut_parleur;
        micro_ = micro;
        const auto prefixe = prefixe_noms();
        std::vector<std::string> voix;
        std::vector<std::string> melanges;
        for (std::size_t k = 0; k < appels.size(); ++k) {
            voix.push_back(fmt::format("{}voix_{}", prefixe, k + 1));
            melanges.push_back(fmt::format("{}melange_{}", prefixe, k + 1));
        }
        // All the sinks come before the first loopback, since the first call's voice is already
        // routed into the later calls' mixes.
        for (const auto& puits : {voix, melanges})
            for (const auto& nom : puits)
                if (auto r = charger("module-null-sink",
                                     fmt::format("sink_name={0} rate=48000 channels=1 "
                                                 "sink_properties=device.description={0}",
                                                 nom));
                    !r)
                    return echec(r.error());
        // The two `dont_move` options pin the loopback's own streams, so nothing can reroute one
        // leg of the mix to another device.
        auto boucle = [&](const std::string& source, const std::string& puits) {
            return charger("module-loopback",
                           fmt::format("source={} sink={} latency_msec={} source_dont_move=true "
                                       "sink_dont_move=true",
                                       source, puits, latence_boucle_ms));
        };
        for (std::size_t k = 0; k < appels.size(); ++k) {
            // The call's voice on the user's speaker and in what every other call records.
            if (auto r = boucle(voix[k] + ".monitor", std::to_string(haut_parleur)); !r) return echec(r.error());
            // The call's own mix is skipped, otherwise the caller would hear their own voice come
            // back.
            for (std::size_t j = 0; j < appels.size(); ++j)
                if (j != k)
                    if (auto r = boucle(voix[k] + ".monitor", melanges[j]); !r) return echec(r.error());
            // The user's microphone in what the call records.
            if (auto r = boucle(std::to_string(micro), melanges[k]); !r) return echec(r.error());
            // The call plays into its voice sink and records the monitor of its mix. Clients must
            // differ between calls, as a second entry for the same client replaces the first.
            lectures_[appels[k].client_lecture] = voix[k];
            captures_[appels[k].client_capture] = melanges[k] + ".monitor";
        }
        // Set before subscribing, because `replacer` ignores everything until then; it also makes
        // a failure from here on put the streams back.
        actif_ = true;
        const auto& pa = connexion_->pa();
        pa.context_set_subscribe_callback(connexion_->contexte(), RappelsMixage::evenement, this);
        auto* o = pa.context_subscribe(
            connexion_->contexte(),
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
            nullptr, nullptr);
        if (!connexion_->attendre_operation(o, limite_son)) return echec(texte_serveur_son_muet);
        // Listed only once the subscription is in place, so a stream opened in between is not
        // missed. One seen both ways is merely moved twice to the same place.
        auto flux = lister(*connexion_, std::nullopt);
        if (!flux) return echec(flux.error());
        for (const auto& f : flux->lectures)
            if (auto it = lectures_.find(f.client); it != lectures_.end()) deplacer(true, f.index, it->second);
        for (const auto& f : flux->captures)
            if (auto it = captures_.find(f.client); it != captures_.end()) deplacer(false, f.index, it->second);
    }
    return {};
}

// Can be called repeatedly: a second call finds the flag down and the lists empty.
void MixageConference::defaire() {
    if (!connexion_) return;
    ConnexionPulse::Verrou verrou(*connexion_);
    const auto& pa = connexion_->pa();
    if (actif_) {
        // The flag and the callback go first, so that no new stream is sent to a sink about to
        // disappear.
        actif_ = false;
        pa.context_set_subscribe_callback(connexion_->contexte(), nullptr, nullptr);
        // These moves are waited for, so that the streams are off the conference's sinks before
        // those are unloaded. Results are ignored: one failed move, or a failed listing, does not
        // stop the cleanup.
        if (auto flux = lister(*connexion_, std::nullopt)) {
            for (const auto& f : flux->lectures)
                if (lectures_.contains(f.client))
                    (void)connexion_->attendre_operation(
                        pa.context_move_sink_input_by_index(connexion_->contexte(), f.index, haut_parleur_,
                                                            nullptr, nullptr),
                        limite_son);
            for (const auto& f : flux->captures)
                if (captures_.contains(f.client))
                    (void)connexion_->attendre_operation(
                        pa.context_move_source_output_by_index(connexion_->contexte(), f.index, micro_,
                                                               nullptr, nullptr),
                        limite_son);
        }
    }
    // Unloaded in reverse, the loopbacks go before the sinks they are attached to.
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it)
        (void)connexion_->attendre_operation(
            pa.context_unload_module(connexion_->contexte(), *it, nullptr, nullptr), limite_son);
    // `joindre` refuses to run while this list holds anything, so emptying it is what allows a new
    // conference.
    modules_.clear();
    lectures_.clear();
    captures_.clear();
}

}  // namespace tarvenn::moteur::passerelle
