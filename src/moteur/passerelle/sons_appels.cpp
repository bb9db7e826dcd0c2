#include "moteur/passerelle/sons_appels.h"

#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "audio/connexion_pulse.h"

namespace tarvenn::moteur::passerelle {

namespace {

using audio::ConnexionPulse;

// Small buffers keep the delay each loopback adds low, as far as the server keeps them without dropouts.
// Through the loopback wiring every call's own path crosses one (the microphone's): on PipeWire 0.3.65 a
// 20 ms buffer adds ~22 ms mouth to ear; 10 ms adds none measurable on a quiet machine but drops whole calls
// out of the mix on a busy one, so 20 ms it is. PulseAudio's direct wiring only loops the conference's mixes.
constexpr const char* latence_boucle = "latency_msec=20";
constexpr const char* texte_serveur_son = "le serveur de son ne répond pas";

struct Charge {
    ConnexionPulse* connexion;
    std::optional<uint32_t> index;
    bool fini = false;
};

struct ModuleVu {
    uint32_t index;
    std::string argument;
};

// The process id in "<prefix><pid>_…" found anywhere in a module's arguments.
std::optional<pid_t> run_de(const std::string& argument) {
    const std::string prefixe = prefixe_modules_sons;
    const auto debut = argument.find(prefixe);
    if (debut == std::string::npos) return std::nullopt;
    pid_t pid = 0;
    std::size_t i = debut + prefixe.size();
    bool chiffres = false;
    for (; i < argument.size() && argument[i] >= '0' && argument[i] <= '9'; ++i) {
        pid = pid * 10 + (argument[i] - '0');
        chiffres = true;
        if (pid > 1 << 22) return std::nullopt;
    }
    if (!chiffres || i >= argument.size() || argument[i] != '_') return std::nullopt;
    return pid;
}

// Whether the run `pid` still goes. A run that ended but was not yet reaped by its parent (a zombie: the
// program that started it may be the one asking, before it waits for it) is gone: its modules are orphans.
bool run_vivant(pid_t pid) {
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
    // "<pid> (<name>) <state> …": the name may hold spaces and parentheses, the state follows the last ')'.
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string ligne;
    if (!std::getline(stat, ligne)) return true;
    const auto fin_nom = ligne.rfind(')');
    if (fin_nom == std::string::npos || fin_nom + 2 >= ligne.size()) return true;
    const char etat = ligne[fin_nom + 2];
    return etat != 'Z' && etat != 'X';
}

// Collects the entries whose owner module is one of `modules` (the streams of a loopback or a remapped sink).
template <class Info>
struct Flux {
    std::set<uint32_t> modules;
    std::vector<uint32_t> index;
    ConnexionPulse* connexion;
    static void sur(pa_context*, const Info* info, int fin, void* donnees) {
        auto* f = static_cast<Flux*>(donnees);
        if (fin == 0 && info != nullptr && f->modules.contains(info->owner_module))
            f->index.push_back(info->index);
        if (fin != 0) ConnexionPulse::signaler(f->connexion);
    }
};

// A server operation's success flag (a move names a device the server may not have).
struct Reussite {
    ConnexionPulse* connexion;
    bool ok = false;
    static void sur(pa_context*, int succes, void* donnees) {
        auto* r = static_cast<Reussite*>(donnees);
        r->ok = succes != 0;
        ConnexionPulse::signaler(r->connexion);
    }
};

// The kinds of object a module owns on the server: sinks, sources (a sink's monitor among them), playing
// streams, recording streams.
enum class Genre { puits, source, flux, enregistrement };

// Which of a module's objects the run silences: the stream a loopback or a remapped sink plays, the source
// of a remapped microphone; none for a null sink.
enum class Porteur { aucun, flux, source };

Porteur porteur_de(const std::string& module) {
    if (module == "module-loopback" || module == "module-remap-sink") return Porteur::flux;
    if (module == "module-remap-source") return Porteur::source;
    return Porteur::aucun;
}

struct Objet {
    Genre genre;
    uint32_t index;
    uint32_t module;
    bool muet;
};

// Collects the objects of one kind that the given modules own, with the mute they show.
struct Releve {
    const std::set<uint32_t>& modules;
    std::vector<Objet> objets;
    ConnexionPulse* connexion;
    template <class Info, Genre genre>
    static void sur(pa_context*, const Info* info, int fin, void* donnees) {
        auto* r = static_cast<Releve*>(donnees);
        if (fin == 0 && info != nullptr && r->modules.contains(info->owner_module))
            r->objets.push_back({genre, info->index, info->owner_module, info->mute != 0});
        if (fin != 0) ConnexionPulse::signaler(r->connexion);
    }
};

}  // namespace

// The mute each module of the run means. Read and written only under the loop's lock: the server's callbacks
// run under it, and the run's own changes take it.
struct SonsAppels::Garde {
    audio::FonctionsPulse pa;
    pa_context* contexte;
    struct Voulu {
        Porteur porteur = Porteur::aucun;
        bool muet = false;
    };
    std::map<uint32_t, Voulu> voulus;

    // Whether the object of kind `genre` that `module` owns should be silent; none for a module not of the
    // run.
    std::optional<bool> muet_voulu(Genre genre, uint32_t module) const {
        auto it = voulus.find(module);
        if (it == voulus.end()) return std::nullopt;
        const bool porte = (genre == Genre::flux && it->second.porteur == Porteur::flux) ||
                           (genre == Genre::source && it->second.porteur == Porteur::source);
        return porte && it->second.muet;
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
        const auto voulu = g->muet_voulu(genre, info->owner_module);
        if (!voulu || (info->mute != 0) == *voulu) return;
        if (auto* operation = g->regler(genre, info->index, *voulu, nullptr, nullptr))
            g->pa.operation_unref(operation);
    }
};

std::expected<std::unique_ptr<SonsAppels>, std::string> SonsAppels::ouvrir(
    const std::optional<std::string>& serveur) {
    auto connexion = ConnexionPulse::ouvrir(serveur, audio::limite_serveur_son);
    if (!connexion) return std::unexpected(std::string("aucun serveur de son compatible PulseAudio"));
    std::unique_ptr<SonsAppels> sons(new SonsAppels(std::move(*connexion)));
    if (auto surveille = sons->surveiller(); !surveille) return std::unexpected(surveille.error());
    sons->nettoyer_runs_morts();
    // PipeWire's pulse layer names itself in the server's name.
    struct Nom {
        std::string texte;
        ConnexionPulse* connexion;
    } nom{{}, sons->connexion_.get()};
    {
        const auto& pa = sons->connexion_->pa();
        ConnexionPulse::Verrou verrou(*sons->connexion_);
        sons->connexion_->attendre_operation(pa.context_get_server_info(
                                                 sons->connexion_->contexte(),
                                                 [](pa_context*, const pa_server_info* info, void* d) {
                                                     auto* n = static_cast<Nom*>(d);
                                                     if (info != nullptr && info->server_name != nullptr)
                                                         n->texte = info->server_name;
                                                     ConnexionPulse::signaler(n->connexion);
                                                 },
                                                 &nom),
                                             audio::limite_serveur_son);
    }
    sons->direct_ = nom.texte == "pulseaudio";
    return sons;
}

SonsAppels::SonsAppels(std::unique_ptr<audio::ConnexionPulse> connexion)
    : garde_(new Garde{connexion->pa(), connexion->contexte(), {}}),
      connexion_(std::move(connexion)),
      prefixe_(fmt::format("{}{}_", prefixe_modules_sons, ::getpid())) {}

SonsAppels::~SonsAppels() {
    retirer_tout();
    {
        ConnexionPulse::Verrou verrou(*connexion_);
        connexion_->pa().context_set_subscribe_callback(connexion_->contexte(), nullptr, nullptr);
    }
    // The loop stops here, before the mutes its callbacks read go.
    connexion_.reset();
}

// The server reports every change of its devices and streams; those of the run's modules are checked.
std::expected<void, std::string> SonsAppels::surveiller() {
    const auto& pa = connexion_->pa();
    ConnexionPulse::Verrou verrou(*connexion_);
    pa.context_set_subscribe_callback(connexion_->contexte(), Garde::sur_evenement, garde_.get());
    Reussite r{connexion_.get(), false};
    const auto masque = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT |
        PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
    if (!connexion_->attendre_operation(
            pa.context_subscribe(connexion_->contexte(), masque, Reussite::sur, &r), attente()) ||
        !r.ok)
        return std::unexpected(std::string(texte_serveur_son));
    return {};
}

std::chrono::milliseconds SonsAppels::attente() const {
    if (!limite_retrait_) return audio::limite_serveur_son;
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
        *limite_retrait_ - std::chrono::steady_clock::now());
    return std::clamp(reste, std::chrono::milliseconds(0), audio::limite_serveur_son);
}

void SonsAppels::retirer_tout(std::optional<std::chrono::milliseconds> delai) {
    if (delai) limite_retrait_ = std::chrono::steady_clock::now() + *delai;
    struct Fin {
        SonsAppels& sons;
        ~Fin() { sons.limite_retrait_.reset(); }
    } fin{*this};
    // Joins first, so that nothing plays into a sink about to go.
    while (!jonctions_.empty())
        separer(jonctions_.begin()->first.first, jonctions_.begin()->first.second);
    // A call may still record its slot: before a silenced microphone loopback gets its sound back to go, it
    // takes the slot's own input, which nothing else feeds any more (silence).
    std::vector<uint32_t> modules;
    for (const auto& [k, e] : emplacements_) {
        if (e.micro) {
            if (micros_coupes_.contains(k)) (void)deplacer_flux({*e.micro}, false, nom(k, "in") + ".monitor");
            modules.push_back(*e.micro);
        }
        modules.push_back(e.sortie);
        modules.push_back(e.entree);
    }
    // All in one exchange: what the server leaves undone when the time is up is the least.
    decharger(modules);
    emplacements_.clear();
    micros_coupes_.clear();
    sorties_coupees_.clear();
}

std::string SonsAppels::nom(int k, const char* cote) const {
    return fmt::format("{}{}_{}", prefixe_, k, cote);
}

std::string SonsAppels::lecture(int k) const {
    return nom(k, "out");
}

std::string SonsAppels::capture(int k) const {
    return direct_ ? nom(k, "in") : nom(k, "in") + ".monitor";
}

std::expected<uint32_t, std::string> SonsAppels::charger(const std::string& module,
                                                         const std::string& arguments, bool muet) {
    Charge charge{connexion_.get(), std::nullopt, false};
    {
        const auto& pa = connexion_->pa();
        ConnexionPulse::Verrou verrou(*connexion_);
        auto* operation = pa.context_load_module(
            connexion_->contexte(), module.c_str(), arguments.c_str(),
            [](pa_context*, uint32_t index, void* donnees) {
                auto* c = static_cast<Charge*>(donnees);
                if (index != PA_INVALID_INDEX) c->index = index;
                c->fini = true;
                ConnexionPulse::signaler(c->connexion);
            },
            &charge);
        if (!connexion_->attendre_operation(operation, attente()) && !charge.fini)
            return std::unexpected(std::string(texte_serveur_son));
        if (!charge.index)
            return std::unexpected(
                fmt::format("le serveur de son refuse le module {} ({})", module, arguments));
        // From now on the server's reports of its objects are checked; those made before are checked here.
        garde_->voulus[*charge.index] = {porteur_de(module), muet};
    }
    if (auto impose = imposer({*charge.index}); !impose) {
        decharger(*charge.index);
        return std::unexpected(impose.error());
    }
    return *charge.index;
}

void SonsAppels::decharger(uint32_t index) {
    decharger(std::vector<uint32_t>{index});
}

void SonsAppels::decharger(const std::vector<uint32_t>& modules) {
    if (modules.empty()) return;
    // Their sound given back first: the server or a session manager keeps what their streams showed last.
    {
        ConnexionPulse::Verrou verrou(*connexion_);
        for (auto index : modules)
            garde_->voulus[index].muet = false;
    }
    (void)imposer(std::set<uint32_t>(modules.begin(), modules.end()));
    const auto& pa = connexion_->pa();
    ConnexionPulse::Verrou verrou(*connexion_);
    // Sent together, unloaded in this order.
    std::vector<pa_operation*> retraits;
    for (auto index : modules) {
        garde_->voulus.erase(index);
        retraits.push_back(pa.context_unload_module(
            connexion_->contexte(), index, [](pa_context*, int, void* d) { ConnexionPulse::signaler(d); },
            connexion_.get()));
    }
    connexion_->attendre_operations(retraits, attente());
}

void SonsAppels::nettoyer_runs_morts() {
    struct Liste {
        std::vector<ModuleVu> modules;
        ConnexionPulse* connexion;
    } liste{{}, connexion_.get()};
    {
        const auto& pa = connexion_->pa();
        ConnexionPulse::Verrou verrou(*connexion_);
        connexion_->attendre_operation(pa.context_get_module_info_list(
                                           connexion_->contexte(),
                                           [](pa_context*, const pa_module_info* info, int fin, void* d) {
                                               auto* l = static_cast<Liste*>(d);
                                               if (fin == 0 && info != nullptr && info->argument != nullptr)
                                                   l->modules.push_back({info->index, info->argument});
                                               if (fin != 0) ConnexionPulse::signaler(l->connexion);
                                           },
                                           &liste),
                                       attente());
    }
    // Loopbacks were loaded after the sinks they join: unload in the reverse order.
    std::vector<uint32_t> orphelins;
    for (auto it = liste.modules.rbegin(); it != liste.modules.rend(); ++it) {
        auto pid = run_de(it->argument);
        if (pid && !run_vivant(*pid)) orphelins.push_back(it->index);
    }
    decharger(orphelins);
}

std::optional<std::string> SonsAppels::defauts(bool sortie) {
    struct Infos {
        std::optional<std::string> nom;
        bool sortie;
        ConnexionPulse* connexion;
    } infos{std::nullopt, sortie, connexion_.get()};
    const auto& pa = connexion_->pa();
    ConnexionPulse::Verrou verrou(*connexion_);
    connexion_->attendre_operation(pa.context_get_server_info(
                                       connexion_->contexte(),
                                       [](pa_context*, const pa_server_info* info, void* d) {
                                           auto* i = static_cast<Infos*>(d);
                                           const char* n = info == nullptr ? nullptr
                                                           : i->sortie     ? info->default_sink_name
                                                                           : info->default_source_name;
                                           if (n != nullptr && *n != '\0') i->nom = n;
                                           ConnexionPulse::signaler(i->connexion);
                                       },
                                       &infos),
                                   attente());
    // Never a slot of ours: a server without a device of its own gave one of them as its default.
    if (infos.nom && infos.nom->starts_with(prefixe_modules_sons)) return std::nullopt;
    return infos.nom;
}

std::expected<void, std::string> SonsAppels::preparer(int k) {
    if (emplacements_.contains(k)) return {};
    Emplacement e;
    std::expected<uint32_t, std::string> entree;
    if (direct_) {
        auto source = entree_choisie_ ? entree_choisie_ : defauts(false);
        if (!source) return std::unexpected(std::string("aucun micro sur le serveur de son"));
        entree =
            charger("module-remap-source", fmt::format("source_name={} master={}", nom(k, "in"), *source));
    } else {
        entree = charger("module-null-sink", fmt::format("sink_name={}", nom(k, "in")));
    }
    if (!entree) return std::unexpected(entree.error());
    e.entree = *entree;
    std::string maitre;
    if (auto s = sortie_choisie_ ? sortie_choisie_ : defauts(true)) maitre = " master=" + *s;
    auto sortie = charger("module-remap-sink", fmt::format("sink_name={}{}", nom(k, "out"), maitre));
    if (!sortie) {
        decharger(e.entree);
        return std::unexpected(sortie.error());
    }
    e.sortie = *sortie;
    emplacements_.emplace(k, e);
    return {};
}

std::expected<uint32_t, std::string> SonsAppels::boucle(const std::string& source, const std::string& puits,
                                                        bool fixe, bool muet) {
    return charger("module-loopback",
                   fmt::format("source={} sink={} {} sink_dont_move=true{}", source, puits, latence_boucle,
                               fixe ? " source_dont_move=true" : ""),
                   muet);
}

std::expected<void, std::string> SonsAppels::occuper(int k) {
    if (auto prepare = preparer(k); !prepare) return prepare;
    auto& e = emplacements_.at(k);
    // The direct wiring records the microphone itself.
    if (direct_ || e.micro) return {};
    auto source = entree_choisie_ ? entree_choisie_ : defauts(false);
    if (!source) return std::unexpected(std::string("aucun micro sur le serveur de son"));
    auto micro = boucle(*source, nom(k, "in"), false, micros_coupes_.contains(k));
    if (!micro) return std::unexpected(micro.error());
    e.micro = *micro;
    return {};
}

void SonsAppels::liberer(int k) {
    std::vector<std::pair<int, int>> paires;
    for (const auto& [paire, modules] : jonctions_)
        if (paire.first == k || paire.second == k) paires.push_back(paire);
    for (const auto& [a, b] : paires)
        separer(a, b);
    auto it = emplacements_.find(k);
    if (it != emplacements_.end() && it->second.micro)
        decharger(*std::exchange(it->second.micro, std::nullopt));
    // The next call on the slot starts heard and playing.
    if (micros_coupes_.contains(k)) (void)taire_micro(k, false);
    if (sorties_coupees_.contains(k)) (void)taire_sortie(k, false);
}

std::optional<uint32_t> SonsAppels::index_source(const std::string& nom_source) {
    struct Trouve {
        std::optional<uint32_t> index;
        ConnexionPulse* connexion;
    } trouve{std::nullopt, connexion_.get()};
    const auto& pa = connexion_->pa();
    ConnexionPulse::Verrou verrou(*connexion_);
    connexion_->attendre_operation(pa.context_get_source_info_by_name(
                                       connexion_->contexte(), nom_source.c_str(),
                                       [](pa_context*, const pa_source_info* info, int fin, void* d) {
                                           auto* t = static_cast<Trouve*>(d);
                                           if (fin == 0 && info != nullptr) t->index = info->index;
                                           if (fin != 0) ConnexionPulse::signaler(t->connexion);
                                       },
                                       &trouve),
                                   attente());
    return trouve.index;
}

// The engine's recordings of source `de` (the only streams there) move to source `vers`; how many moved.
std::expected<std::size_t, std::string> SonsAppels::deplacer_enregistrements(const std::string& de,
                                                                             const std::string& vers) {
    auto source = index_source(de);
    if (!source) return std::unexpected(fmt::format("source introuvable : {}", de));
    struct Liste {
        uint32_t source;
        std::vector<uint32_t> index;
        ConnexionPulse* connexion;
    } liste{*source, {}, connexion_.get()};
    const auto& pa = connexion_->pa();
    ConnexionPulse::Verrou verrou(*connexion_);
    if (!connexion_->attendre_operation(
            pa.context_get_source_output_info_list(
                connexion_->contexte(),
                [](pa_context*, const pa_source_output_info* info, int fin, void* d) {
                    auto* l = static_cast<Liste*>(d);
                    if (fin == 0 && info != nullptr && info->source == l->source)
                        l->index.push_back(info->index);
                    if (fin != 0) ConnexionPulse::signaler(l->connexion);
                },
                &liste),
            attente()))
        return std::unexpected(std::string(texte_serveur_son));
    for (auto index : liste.index) {
        Reussite r{connexion_.get(), false};
        if (!connexion_->attendre_operation(
                pa.context_move_source_output_by_name(connexion_->contexte(), index, vers.c_str(),
                                                      Reussite::sur, &r),
                attente()) ||
            !r.ok)
            return std::unexpected(
                fmt::format("le serveur de son ne déplace pas l'enregistrement vers {}", vers));
    }
    return liste.index.size();
}

// Slot k's mix with slot `autre` (direct wiring): its modules are appended to `modules`.
std::expected<uint32_t, std::string> SonsAppels::melange(int k, int autre, std::vector<uint32_t>& modules) {
    auto puits = charger("module-null-sink", fmt::format("sink_name={}", nom(k, "mix")));
    if (!puits) return puits;
    modules.push_back(*puits);
    auto source = entree_choisie_ ? entree_choisie_ : defauts(false);
    if (!source) return std::unexpected(std::string("aucun micro sur le serveur de son"));
    auto micro = boucle(*source, nom(k, "mix"), false, micros_coupes_.contains(k));
    if (!micro) return micro;
    modules.push_back(*micro);
    micros_melanges_[k] = *micro;
    auto autre_appel = boucle(nom(autre, "out") + ".monitor", nom(k, "mix"), true);
    if (!autre_appel) return autre_appel;
    modules.push_back(*autre_appel);
    return *puits;
}

void SonsAppels::defaire(int a, int b, const std::vector<uint32_t>& modules) {
    micros_melanges_.erase(a);
    micros_melanges_.erase(b);
    if (direct_)
        for (int k : {a, b})
            (void)deplacer_enregistrements(nom(k, "mix") + ".monitor", nom(k, "in"));
    decharger(std::vector<uint32_t>(modules.rbegin(), modules.rend()));
}

std::expected<void, std::string> SonsAppels::joindre(int a, int b) {
    if (a == b) return std::unexpected(std::string("un emplacement ne se joint pas à lui-même"));
    const auto paire = std::minmax(a, b);
    if (jonctions_.contains(paire)) return {};
    for (int k : {a, b})
        if (auto prepare = preparer(k); !prepare) return prepare;
    std::vector<uint32_t> modules;
    auto echec = [&](std::string texte) -> std::expected<void, std::string> {
        defaire(a, b, modules);
        return std::unexpected(std::move(texte));
    };
    if (direct_) {
        for (auto [k, autre] : {std::pair{a, b}, std::pair{b, a}})
            if (auto m = melange(k, autre, modules); !m) return echec(m.error());
        for (int k : {a, b}) {
            auto deplaces = deplacer_enregistrements(nom(k, "in"), nom(k, "mix") + ".monitor");
            if (!deplaces) return echec(deplaces.error());
            if (*deplaces == 0) return echec(std::string("un des appels n'enregistre pas encore de son"));
        }
    } else {
        for (auto [k, autre] : {std::pair{a, b}, std::pair{b, a}}) {
            auto m = boucle(nom(autre, "out") + ".monitor", nom(k, "in"), true);
            if (!m) return echec(m.error());
            modules.push_back(*m);
        }
    }
    jonctions_.emplace(paire, std::move(modules));
    return {};
}

void SonsAppels::separer(int a, int b) {
    auto it = jonctions_.find(std::minmax(a, b));
    if (it == jonctions_.end()) return;
    auto modules = std::move(it->second);
    jonctions_.erase(it);
    defaire(a, b, modules);
}

bool SonsAppels::joints(int a, int b) const {
    return jonctions_.contains(std::minmax(a, b));
}

// The streams the given modules own (a loopback's, a remapped device's) move to device `vers`.
std::expected<void, std::string> SonsAppels::deplacer_flux(const std::set<uint32_t>& modules, bool lecture,
                                                           const std::string& vers) {
    const auto& pa = connexion_->pa();
    ConnexionPulse::Verrou verrou(*connexion_);
    std::vector<uint32_t> index;
    if (lecture) {
        Flux<pa_sink_input_info> flux{modules, {}, connexion_.get()};
        if (!connexion_->attendre_operation(pa.context_get_sink_input_info_list(
                                                connexion_->contexte(), Flux<pa_sink_input_info>::sur, &flux),
                                            attente()))
            return std::unexpected(std::string(texte_serveur_son));
        index = std::move(flux.index);
    } else {
        Flux<pa_source_output_info> flux{modules, {}, connexion_.get()};
        if (!connexion_->attendre_operation(
                pa.context_get_source_output_info_list(connexion_->contexte(),
                                                       Flux<pa_source_output_info>::sur, &flux),
                attente()))
            return std::unexpected(std::string(texte_serveur_son));
        index = std::move(flux.index);
    }
    for (auto i : index) {
        Reussite r{connexion_.get(), false};
        auto* operation = lecture ? pa.context_move_sink_input_by_name(connexion_->contexte(), i,
                                                                       vers.c_str(), Reussite::sur, &r)
                                  : pa.context_move_source_output_by_name(connexion_->contexte(), i,
                                                                          vers.c_str(), Reussite::sur, &r);
        if (!connexion_->attendre_operation(operation, attente()) || !r.ok)
            return std::unexpected(
                fmt::format("{} introuvable : {}", lecture ? "haut-parleur" : "micro", vers));
    }
    return {};
}

// Every object the given modules own shows the mute the run means for it, set where it does not; with
// `porteurs_seuls`, only the objects the run silences (what a change of mute touches: one server round trip
// before the setting, for a hold).
std::expected<void, std::string> SonsAppels::imposer(const std::set<uint32_t>& modules, bool porteurs_seuls) {
    if (modules.empty()) return {};
    const auto& pa = connexion_->pa();
    auto* contexte = connexion_->contexte();
    ConnexionPulse::Verrou verrou(*connexion_);
    bool flux = !porteurs_seuls, sources = !porteurs_seuls;
    for (auto m : modules)
        if (auto v = garde_->voulus.find(m); v != garde_->voulus.end()) {
            flux = flux || v->second.porteur == Porteur::flux;
            sources = sources || v->second.porteur == Porteur::source;
        }
    // The lists go together, then the settings together: two round trips to the server whatever the count.
    Releve releve{modules, {}, connexion_.get()};
    std::vector<pa_operation*> listes;
    if (!porteurs_seuls)
        listes.push_back(
            pa.context_get_sink_info_list(contexte, Releve::sur<pa_sink_info, Genre::puits>, &releve));
    if (sources)
        listes.push_back(
            pa.context_get_source_info_list(contexte, Releve::sur<pa_source_info, Genre::source>, &releve));
    if (flux)
        listes.push_back(pa.context_get_sink_input_info_list(
            contexte, Releve::sur<pa_sink_input_info, Genre::flux>, &releve));
    if (!porteurs_seuls)
        listes.push_back(pa.context_get_source_output_info_list(
            contexte, Releve::sur<pa_source_output_info, Genre::enregistrement>, &releve));
    if (!connexion_->attendre_operations(listes, attente()))
        return std::unexpected(std::string(texte_serveur_son));
    std::vector<Reussite> reussites;
    reussites.reserve(releve.objets.size());
    std::vector<pa_operation*> reglages;
    for (const auto& o : releve.objets) {
        const auto voulu = garde_->muet_voulu(o.genre, o.module);
        if (!voulu || o.muet == *voulu) continue;
        auto& r = reussites.emplace_back(Reussite{connexion_.get(), false});
        reglages.push_back(garde_->regler(o.genre, o.index, *voulu, Reussite::sur, &r));
    }
    if (!connexion_->attendre_operations(reglages, attente()) ||
        !std::ranges::all_of(reussites, &Reussite::ok))
        return std::unexpected(std::string(texte_serveur_son));
    return {};
}

// The given modules' silenced objects (a loopback's stream, a remapped sink's, a remapped microphone)
// silenced or given back.
std::expected<void, std::string> SonsAppels::taire_flux(const std::set<uint32_t>& modules, bool muet) {
    {
        ConnexionPulse::Verrou verrou(*connexion_);
        for (auto m : modules)
            if (auto v = garde_->voulus.find(m); v != garde_->voulus.end()) v->second.muet = muet;
    }
    return imposer(modules, true);
}

// Slot k's microphone ways as its state says: the loopback into its input, the remapped source the engine
// records (direct wiring), the loopback into its mix when joined.
std::expected<void, std::string> SonsAppels::appliquer_micro(int k) {
    std::set<uint32_t> modules;
    if (auto e = emplacements_.find(k); e != emplacements_.end()) {
        if (e->second.micro) modules.insert(*e->second.micro);
        if (direct_) modules.insert(e->second.entree);
    }
    if (auto m = micros_melanges_.find(k); m != micros_melanges_.end()) modules.insert(m->second);
    return taire_flux(modules, micros_coupes_.contains(k));
}

std::expected<void, std::string> SonsAppels::taire_micro(int k, bool muet) {
    if (muet)
        micros_coupes_.insert(k);
    else
        micros_coupes_.erase(k);
    return appliquer_micro(k);
}

std::expected<void, std::string> SonsAppels::taire_sortie(int k, bool muet) {
    if (muet)
        sorties_coupees_.insert(k);
    else
        sorties_coupees_.erase(k);
    auto e = emplacements_.find(k);
    if (e == emplacements_.end()) return {};
    return taire_flux({e->second.sortie}, muet);
}

std::expected<void, std::string> SonsAppels::choisir_sortie(const std::string& sortie) {
    std::set<uint32_t> modules;
    for (const auto& [k, e] : emplacements_)
        modules.insert(e.sortie);
    if (auto deplace = deplacer_flux(modules, true, sortie); !deplace) return deplace;
    sortie_choisie_ = sortie;
    return {};
}

std::expected<void, std::string> SonsAppels::choisir_entree(const std::string& entree) {
    // The microphone's streams: the slots' remapped sources or loopbacks, and the mixes' loopbacks (the
    // second module of each side of a direct join).
    std::set<uint32_t> modules;
    for (const auto& [k, e] : emplacements_) {
        if (direct_) modules.insert(e.entree);
        if (e.micro) modules.insert(*e.micro);
    }
    if (direct_)
        for (const auto& [paire, m] : jonctions_)
            for (std::size_t i = 1; i < m.size(); i += 3)
                modules.insert(m[i]);
    if (auto deplace = deplacer_flux(modules, false, entree); !deplace) return deplace;
    entree_choisie_ = entree;
    return {};
}

}  // namespace tarvenn::moteur::passerelle
