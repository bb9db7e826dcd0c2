#include "moteur/passerelle/modules_sons.h"

#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "audio/connexion_pulse.h"
#include "audio/peripheriques.h"
#include "audio/requetes_pulse.h"

namespace tarvenn::moteur::passerelle {

namespace {

using audio::ConnexionPulse;
using audio::RequetesPulse;

constexpr const char* texte_serveur_son = "le serveur de son ne répond pas";

// The kinds of object a module owns on the server: sinks, sources (a sink's monitor among them), playing
// streams, recording streams.
enum class Genre { puits, source, flux, enregistrement };

// Which of a module's objects the run silences: the stream a loopback plays, the sink of a remapped speaker
// (its stream keeps playing: a session manager remembers streams, not a run's own sinks), the source of a
// remapped microphone; none for a null sink.
enum class Porteur { aucun, flux, puits, source };

Porteur porteur_de(const std::string& module) {
    if (module == "module-loopback") return Porteur::flux;
    if (module == "module-remap-sink") return Porteur::puits;
    if (module == "module-remap-source") return Porteur::source;
    return Porteur::aucun;
}

bool porte(Genre genre, Porteur porteur) {
    return (genre == Genre::flux && porteur == Porteur::flux) ||
           (genre == Genre::puits && porteur == Porteur::puits) ||
           (genre == Genre::source && porteur == Porteur::source);
}

// The arguments with the run's properties on every object the module makes: its mark, and no state kept or
// given back by a session manager.
std::string avec_proprietes(const std::string& module, const std::string& arguments,
                            const std::string& flux) {
    std::vector<const char*> listes = {"sink_properties"};
    if (module == "module-loopback") listes = {"sink_input_properties", "source_output_properties"};
    if (module == "module-remap-source") listes = {"source_properties"};
    auto resultat = arguments;
    for (const char* liste : listes)
        resultat += fmt::format(" {}=\"state.restore-props=false state.restore-target=false {}{}\"", liste,
                                marque_run(::getpid()), flux.empty() ? "" : " application.name=" + flux);
    return resultat;
}

struct Objet {
    Genre genre;
    uint32_t index;
    uint32_t module;
    bool muet;
};

}  // namespace

// The mute each module of the run means. Read and written only under the loop's lock: the server's callbacks
// run under it, and the run's own changes take it.
struct ModulesSons::Garde {
    audio::FonctionsPulse pa;
    pa_context* contexte;
    struct Voulu {
        Porteur porteur = Porteur::aucun;
        bool muet = false;
    };
    std::map<uint32_t, Voulu> voulus;
    // The run's sinks and sources (the monitors of its sinks among them): every stream on them plays, the
    // engine's own included.
    std::set<uint32_t> puits_run;
    std::set<uint32_t> sources_run;
    // The server's defaults changed: set by its report, cleared by the run's reading.
    std::atomic<bool> defauts_changes{false};

    // A sink or source of the run seen.
    template <class Info, Genre genre>
    void retenir(const Info& info) {
        if constexpr (genre == Genre::puits) puits_run.insert(info.index);
        if constexpr (genre == Genre::source) sources_run.insert(info.index);
    }

    // The mute `info` should show: its module's for the run's objects; for another stream (the engine's)
    // playing on or recording from the run's devices, none.
    template <class Info, Genre genre>
    std::optional<bool> voulu_pour(const Info& info) {
        if (auto voulu = muet_voulu(genre, info.owner_module)) {
            retenir<Info, genre>(info);
            return voulu;
        }
        if constexpr (genre == Genre::flux) {
            if (puits_run.contains(info.sink)) return false;
        } else if constexpr (genre == Genre::enregistrement) {
            if (sources_run.contains(info.source)) return false;
        }
        return std::nullopt;
    }

    // Whether the object of kind `genre` that `module` owns should be silent; none for a module not of the
    // run.
    std::optional<bool> muet_voulu(Genre genre, uint32_t module) const {
        auto it = voulus.find(module);
        if (it == voulus.end()) return std::nullopt;
        return porte(genre, it->second.porteur) && it->second.muet;
    }

    pa_operation* regler(Genre genre, uint32_t index, bool muet, pa_context_success_cb_t fin,
                         void* donnees) const {
        const int m = muet ? 1 : 0;
        switch (genre) {
            case Genre::puits:
                return pa.context_set_sink_mute_by_index(contexte, index, m, fin, donnees);
            case Genre::source:
                return pa.context_set_source_mute_by_index(contexte, index, m, fin, donnees);
            case Genre::flux:
                return pa.context_set_sink_input_mute(contexte, index, m, fin, donnees);
            case Genre::enregistrement:
                return pa.context_set_source_output_mute(contexte, index, m, fin, donnees);
        }
        return nullptr;
    }

    // The server reports an object new or changed: it is read, and set again where it shows otherwise.
    static void sur_evenement(pa_context* c, pa_subscription_event_type_t type, uint32_t index,
                              void* donnees) {
        auto* g = static_cast<Garde*>(donnees);
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) return;
        pa_operation* operation = nullptr;
        switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
            case PA_SUBSCRIPTION_EVENT_SERVER:
                g->defauts_changes = true;
                break;
            case PA_SUBSCRIPTION_EVENT_SINK:
                operation = g->pa.context_get_sink_info_by_index(c, index, lu<pa_sink_info, Genre::puits>, g);
                break;
            case PA_SUBSCRIPTION_EVENT_SOURCE:
                operation =
                    g->pa.context_get_source_info_by_index(c, index, lu<pa_source_info, Genre::source>, g);
                break;
            case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
                operation =
                    g->pa.context_get_sink_input_info(c, index, lu<pa_sink_input_info, Genre::flux>, g);
                break;
            case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
                operation = g->pa.context_get_source_output_info(
                    c, index, lu<pa_source_output_info, Genre::enregistrement>, g);
                break;
            default:
                break;
        }
        if (operation != nullptr) g->pa.operation_unref(operation);
    }

    template <class Info, Genre genre>
    static void lu(pa_context*, const Info* info, int fin, void* donnees) {
        auto* g = static_cast<Garde*>(donnees);
        if (fin != 0 || info == nullptr) return;
        const auto voulu = g->voulu_pour<Info, genre>(*info);
        if (!voulu || (info->mute != 0) == *voulu) return;
        if (auto* operation = g->regler(genre, info->index, *voulu, nullptr, nullptr))
            g->pa.operation_unref(operation);
    }
};

std::expected<std::unique_ptr<ModulesSons>, std::string> ModulesSons::ouvrir(
    const std::optional<std::string>& serveur) {
    auto connexion = ConnexionPulse::ouvrir(serveur, audio::limite_serveur_son);
    if (!connexion) return std::unexpected(std::string("aucun serveur de son compatible PulseAudio"));
    std::unique_ptr<ModulesSons> modules(new ModulesSons(std::move(*connexion)));
    if (auto surveille = modules->surveiller(); !surveille) return std::unexpected(surveille.error());
    // PipeWire's pulse layer names itself in the server's name.
    std::string nom;
    audio::demander_pulse(*modules->connexion_, audio::limite_serveur_son, [&](RequetesPulse& r) {
        r.serveur([&](const pa_server_info& info) {
            if (info.server_name != nullptr) nom = info.server_name;
        });
    });
    modules->pulseaudio_ = nom == "pulseaudio";
    return modules;
}

ModulesSons::ModulesSons(std::unique_ptr<audio::ConnexionPulse> connexion)
    : garde_(new Garde{connexion->pa(), connexion->contexte(), {}, {}, {}}),
      connexion_(std::move(connexion)) {}

ModulesSons::~ModulesSons() {
    while (!eveils_.empty())
        laisser_reposer(eveils_.begin()->first);
    {
        ConnexionPulse::Verrou verrou(*connexion_);
        connexion_->pa().context_set_subscribe_callback(connexion_->contexte(), nullptr, nullptr);
    }
    // The loop stops here, before the mutes its callbacks read go.
    connexion_.reset();
}

bool ModulesSons::perdu() const {
    return connexion_->perdue();
}

std::chrono::milliseconds ModulesSons::attente() const {
    if (!limite_) return audio::limite_serveur_son;
    const auto reste =
        std::chrono::duration_cast<std::chrono::milliseconds>(*limite_ - std::chrono::steady_clock::now());
    return std::clamp(reste, std::chrono::milliseconds(0), audio::limite_serveur_son);
}

// The server reports every change of its devices, streams and defaults; those of the run's modules are
// checked.
std::expected<void, std::string> ModulesSons::surveiller() {
    RequetesPulse r(*connexion_);
    r.pa().context_set_subscribe_callback(r.contexte(), Garde::sur_evenement, garde_.get());
    const auto masque = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT |
        PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);
    const bool& ok =
        r.reussir([&](auto fin, void* d) { return r.pa().context_subscribe(r.contexte(), masque, fin, d); });
    if (!r.attendre(attente()) || !ok) return std::unexpected(std::string(texte_serveur_son));
    return {};
}

std::vector<ModuleServeur> ModulesSons::modules_serveur() {
    std::vector<ModuleServeur> modules;
    audio::demander_pulse(*connexion_, attente(), [&](RequetesPulse& r) {
        r.lister<pa_module_info>(r.pa().context_get_module_info_list, [&](const pa_module_info& info) {
            if (info.argument != nullptr) modules.push_back({info.index, info.argument});
        });
    });
    return modules;
}

std::expected<uint32_t, std::string> ModulesSons::charger(const std::string& module,
                                                          const std::string& arguments, bool muet,
                                                          const std::string& flux) {
    std::optional<uint32_t> index;
    {
        RequetesPulse r(*connexion_);
        const auto& charge = r.charger(module, avec_proprietes(module, arguments, flux));
        if (!r.attendre(attente()) && !charge) return std::unexpected(std::string(texte_serveur_son));
        if (!charge)
            return std::unexpected(
                fmt::format("le serveur de son refuse le module {} ({})", module, arguments));
        index = *charge;
        // From now on the server's reports of its objects are checked; those made before are checked here.
        garde_->voulus[*index] = {porteur_de(module), muet};
    }
    if (auto impose = imposer({*index}); !impose) {
        decharger({*index});
        return std::unexpected(impose.error());
    }
    return *index;
}

void ModulesSons::decharger(const std::vector<uint32_t>& modules) {
    if (modules.empty()) return;
    // Their sound given back first: the server or a session manager keeps what their streams showed last.
    {
        ConnexionPulse::Verrou verrou(*connexion_);
        for (auto index : modules)
            garde_->voulus[index].muet = false;
    }
    (void)imposer(std::set<uint32_t>(modules.begin(), modules.end()));
    RequetesPulse r(*connexion_);
    // Sent together, unloaded in this order.
    for (auto index : modules) {
        garde_->voulus.erase(index);
        r.reussir(
            [&](auto fin, void* d) { return r.pa().context_unload_module(r.contexte(), index, fin, d); });
    }
    r.attendre(attente());
}

std::expected<void, std::string> ModulesSons::taire(const std::set<uint32_t>& modules, bool muet) {
    {
        ConnexionPulse::Verrou verrou(*connexion_);
        for (auto m : modules)
            if (auto v = garde_->voulus.find(m); v != garde_->voulus.end()) v->second.muet = muet;
    }
    return imposer(modules, true);
}

// Every object the given modules own shows the mute the run means for it, set where it does not; with
// `porteurs_seuls`, only the kinds of object the run silences (what a change of mute touches: one server
// round trip before the setting, for a hold).
std::expected<void, std::string> ModulesSons::imposer(const std::set<uint32_t>& modules,
                                                      bool porteurs_seuls) {
    if (modules.empty()) return {};
    RequetesPulse r(*connexion_);
    std::set<Genre> genres;
    if (!porteurs_seuls) genres = {Genre::puits, Genre::source, Genre::flux, Genre::enregistrement};
    for (auto m : modules)
        if (auto v = garde_->voulus.find(m); v != garde_->voulus.end())
            for (auto g : {Genre::puits, Genre::source, Genre::flux})
                if (porte(g, v->second.porteur)) genres.insert(g);
    // The lists go together, then the settings together: two round trips to the server whatever the count.
    std::vector<Objet> objets;
    auto relever = [&]<class Info, Genre genre>() {
        return [&](const Info& info) {
            if (!modules.contains(info.owner_module)) return;
            garde_->retenir<Info, genre>(info);
            objets.push_back({genre, info.index, info.owner_module, info.mute != 0});
        };
    };
    const auto& pa = r.pa();
    if (genres.contains(Genre::puits))
        r.lister<pa_sink_info>(pa.context_get_sink_info_list,
                               relever.template operator()<pa_sink_info, Genre::puits>());
    if (genres.contains(Genre::source))
        r.lister<pa_source_info>(pa.context_get_source_info_list,
                                 relever.template operator()<pa_source_info, Genre::source>());
    if (genres.contains(Genre::flux))
        r.lister<pa_sink_input_info>(pa.context_get_sink_input_info_list,
                                     relever.template operator()<pa_sink_input_info, Genre::flux>());
    if (genres.contains(Genre::enregistrement))
        r.lister<pa_source_output_info>(
            pa.context_get_source_output_info_list,
            relever.template operator()<pa_source_output_info, Genre::enregistrement>());
    if (!r.attendre(attente())) return std::unexpected(std::string(texte_serveur_son));
    std::vector<const bool*> reussites;
    for (const auto& o : objets) {
        const auto voulu = garde_->muet_voulu(o.genre, o.module);
        if (!voulu || o.muet == *voulu) continue;
        reussites.push_back(
            &r.reussir([&](auto fin, void* d) { return garde_->regler(o.genre, o.index, *voulu, fin, d); }));
    }
    if (!r.attendre(attente()) || !std::ranges::all_of(reussites, [](const bool* ok) { return *ok; }))
        return std::unexpected(std::string(texte_serveur_son));
    return {};
}

std::expected<void, std::string> ModulesSons::deplacer_flux(const std::set<uint32_t>& modules, bool lecture,
                                                            const std::string& vers) {
    RequetesPulse r(*connexion_);
    std::vector<uint32_t> index;
    auto retenir = [&](const auto& info) {
        if (modules.contains(info.owner_module)) index.push_back(info.index);
    };
    if (lecture)
        r.lister<pa_sink_input_info>(r.pa().context_get_sink_input_info_list, retenir);
    else
        r.lister<pa_source_output_info>(r.pa().context_get_source_output_info_list, retenir);
    if (!r.attendre(attente())) return std::unexpected(std::string(texte_serveur_son));
    std::vector<const bool*> reussites;
    for (auto i : index)
        reussites.push_back(&r.reussir([&](auto fin, void* d) {
            return lecture ? r.pa().context_move_sink_input_by_name(r.contexte(), i, vers.c_str(), fin, d)
                           : r.pa().context_move_source_output_by_name(r.contexte(), i, vers.c_str(), fin, d);
        }));
    if (!r.attendre(attente()) || !std::ranges::all_of(reussites, [](const bool* ok) { return *ok; }))
        return std::unexpected(fmt::format("{} introuvable : {}", lecture ? "haut-parleur" : "micro", vers));
    return {};
}

std::expected<std::size_t, std::string> ModulesSons::deplacer_enregistrements(const std::string& de,
                                                                              const std::string& vers) {
    RequetesPulse r(*connexion_);
    std::optional<uint32_t> source;
    r.lister<pa_source_info>(
        [&](auto rappel, void* d) {
            return r.pa().context_get_source_info_by_name(r.contexte(), de.c_str(), rappel, d);
        },
        [&](const pa_source_info& info) { source = info.index; });
    // Unknown, the source is reported as a failed request.
    r.attendre(attente());
    if (!source) return std::unexpected(fmt::format("source introuvable : {}", de));
    std::vector<uint32_t> index;
    r.lister<pa_source_output_info>(r.pa().context_get_source_output_info_list,
                                    [&](const pa_source_output_info& info) {
                                        if (info.source == *source) index.push_back(info.index);
                                    });
    if (!r.attendre(attente())) return std::unexpected(std::string(texte_serveur_son));
    std::vector<const bool*> reussites;
    for (auto i : index)
        reussites.push_back(&r.reussir([&](auto fin, void* d) {
            return r.pa().context_move_source_output_by_name(r.contexte(), i, vers.c_str(), fin, d);
        }));
    if (!r.attendre(attente()) || !std::ranges::all_of(reussites, [](const bool* ok) { return *ok; }))
        return std::unexpected(
            fmt::format("le serveur de son ne déplace pas l'enregistrement vers {}", vers));
    return index.size();
}

std::expected<void, std::string> ModulesSons::tenir_eveillee(const std::string& source,
                                                             std::chrono::milliseconds latence) {
    if (eveils_.contains(source)) return {};
    const auto& pa = connexion_->pa();
    pa_stream* flux = nullptr;
    {
        ConnexionPulse::Verrou verrou(*connexion_);
        const pa_sample_spec format{PA_SAMPLE_S16LE, 8000, 1};
        flux = pa.stream_new(connexion_->contexte(), "tarvenn-eveil", &format, nullptr);
        if (flux == nullptr) return std::unexpected(std::string(texte_serveur_son));
        // Read and dropped as it comes.
        pa.stream_set_read_callback(
            flux,
            [](pa_stream* f, size_t, void* d) {
                const auto& pa = *static_cast<const audio::FonctionsPulse*>(d);
                const void* donnees = nullptr;
                size_t taille = 0;
                while (pa.stream_peek(f, &donnees, &taille) == 0 && taille > 0)
                    pa.stream_drop(f);
            },
            const_cast<void*>(static_cast<const void*>(&pa)));
        pa_buffer_attr tampon{};
        tampon.maxlength = static_cast<uint32_t>(-1);
        tampon.tlength = tampon.prebuf = tampon.minreq = static_cast<uint32_t>(-1);
        tampon.fragsize = static_cast<uint32_t>(8000 * 2 * latence.count() / 1000);
        // Movable: a join moves every recording of the slot's input to its mix, this one with the engine's.
        if (pa.stream_connect_record(flux, source.c_str(), &tampon, PA_STREAM_ADJUST_LATENCY) != 0) {
            pa.stream_unref(flux);
            return std::unexpected(fmt::format("source introuvable : {}", source));
        }
    }
    eveils_.emplace(source, flux);
    return {};
}

void ModulesSons::laisser_reposer(const std::string& source) {
    auto it = eveils_.find(source);
    if (it == eveils_.end()) return;
    {
        ConnexionPulse::Verrou verrou(*connexion_);
        const auto& pa = connexion_->pa();
        pa.stream_set_read_callback(it->second, nullptr, nullptr);
        pa.stream_disconnect(it->second);
        pa.stream_unref(it->second);
    }
    eveils_.erase(it);
}

void ModulesSons::relancer_moniteur(const std::string& source) {
    struct Source {
        uint32_t index, module, moniteur_de;
    };
    std::vector<Source> sources;
    std::map<uint32_t, uint32_t> source_par_module;  // a module's recording: on which source
    // The sinks of no hardware, and how far ahead of now each has rendered.
    std::map<uint32_t, pa_usec_t> puits_virtuels;
    std::optional<Source> cible;
    {
        RequetesPulse r(*connexion_);
        const auto& pa = r.pa();
        r.lister<pa_source_info>(pa.context_get_source_info_list, [&](const pa_source_info& info) {
            sources.push_back({info.index, info.owner_module, info.monitor_of_sink});
            if (info.name != nullptr && source == info.name) cible = sources.back();
        });
        r.lister<pa_source_output_info>(pa.context_get_source_output_info_list,
                                        [&](const pa_source_output_info& info) {
                                            if (info.owner_module != PA_INVALID_INDEX)
                                                source_par_module.emplace(info.owner_module, info.source);
                                        });
        r.lister<pa_sink_info>(pa.context_get_sink_info_list, [&](const pa_sink_info& info) {
            if ((info.flags & PA_SINK_HARDWARE) == 0) puits_virtuels.emplace(info.index, info.latency);
        });
        if (!r.attendre(attente()) || !cible) return;
    }
    auto puits = cible->moniteur_de;
    // A remapped source: the source its module records.
    if (puits == PA_INVALID_INDEX && cible->module != PA_INVALID_INDEX)
        if (auto m = source_par_module.find(cible->module); m != source_par_module.end())
            if (auto maitre = std::ranges::find(sources, m->second, &Source::index); maitre != sources.end())
                puits = maitre->moniteur_de;
    // A sink already run at a short latency (another call keeps it awake) is left running.
    constexpr pa_usec_t avance_courte = 100'000;
    if (auto p = puits_virtuels.find(puits); p == puits_virtuels.end() || p->second <= avance_courte) return;
    RequetesPulse r(*connexion_);
    // In this order on the one connection: the server resumes what it suspended just before.
    for (int suspendu : {1, 0})
        (void)r.reussir([&](auto fin, void* d) {
            return r.pa().context_suspend_sink_by_index(r.contexte(), puits, suspendu, fin, d);
        });
    r.attendre(attente());
}

std::expected<ModulesSons::Defauts, std::string> ModulesSons::defauts() {
    Defauts d;
    std::map<std::string, std::string> moniteurs;
    const bool repondu = audio::demander_pulse(*connexion_, attente(), [&](RequetesPulse& r) {
        r.serveur([&](const pa_server_info& info) {
            if (info.default_sink_name != nullptr && *info.default_sink_name != '\0')
                d.sortie = info.default_sink_name;
            if (info.default_source_name != nullptr && *info.default_source_name != '\0')
                d.entree = info.default_source_name;
        });
        r.lister<pa_source_info>(r.pa().context_get_source_info_list, [&](const pa_source_info& info) {
            if (info.name != nullptr && info.monitor_of_sink_name != nullptr)
                moniteurs[info.name] = info.monitor_of_sink_name;
        });
    });
    if (!repondu) return std::unexpected(std::string(texte_serveur_son));
    // Never a slot of a run: a server without a device of its own gave one of them as its default.
    for (auto* nom : {&d.sortie, &d.entree})
        if (*nom && (*nom)->starts_with(audio::prefixe_peripheriques_appels)) nom->reset();
    if (d.entree)
        if (auto m = moniteurs.find(*d.entree); m != moniteurs.end()) d.entree_moniteur_de = m->second;
    return d;
}

bool ModulesSons::defauts_changes() {
    return garde_->defauts_changes.exchange(false);
}

}  // namespace tarvenn::moteur::passerelle
