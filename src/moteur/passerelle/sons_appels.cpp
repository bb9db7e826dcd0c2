#include "moteur/passerelle/sons_appels.h"

#include <fmt/format.h>
#include <string>
#include <vector>

namespace tarvenn::moteur::passerelle {

namespace {

// Small buffers keep the delay each loopback adds low, as far as the server keeps them without dropouts.
// Through the loopback wiring every call's own path crosses one (the microphone's): on PipeWire 0.3.65 a
// 20 ms buffer adds ~22 ms mouth to ear; 10 ms adds none measurable on a quiet machine but drops whole calls
// out of the mix on a busy one, so 20 ms it is. PulseAudio's direct wiring only loops the conference's mixes.
constexpr const char* latence_boucle = "latency_msec=20";
// What a slot kept awake runs at (direct wiring): the microphone at the engine's own packet time; the speaker
// at a little more, as a speaker that short left the engine's player, reopened at a resume, mostly silent.
constexpr std::chrono::milliseconds latence_micro_eveille{20};
constexpr std::chrono::milliseconds latence_haut_parleur_eveille{100};
// The run's silent sink, whose monitor the slots listen to while the server has no microphone.
constexpr const char* nom_sans_micro = "sans_micro";

}  // namespace

std::expected<std::unique_ptr<SonsAppels>, std::string> SonsAppels::ouvrir(
    const std::optional<std::string>& serveur) {
    auto modules = ModulesSons::ouvrir(serveur);
    if (!modules) return std::unexpected(modules.error());
    auto prefixe = preparer_serveur(**modules);
    return std::unique_ptr<SonsAppels>(new SonsAppels(std::move(*modules), std::move(prefixe), serveur));
}

std::string SonsAppels::preparer_serveur(ModulesSons& modules) {
    modules.decharger(modules_orphelins(modules.modules_serveur()));
    return prefixe_noms(noms_libres(modules.modules_serveur()));
}

SonsAppels::SonsAppels(std::unique_ptr<ModulesSons> modules, std::string prefixe,
                       std::optional<std::string> serveur)
    : modules_(std::move(modules)),
      serveur_(std::move(serveur)),
      prefixe_(std::move(prefixe)),
      direct_(modules_->pulseaudio()) {}

std::expected<void, std::string> SonsAppels::retablir() {
    auto modules = ModulesSons::ouvrir(serveur_);
    if (!modules) return std::unexpected(modules.error());
    // What the slots had went with the server; the devices chosen stay chosen.
    emplacements_.clear();
    jonctions_.clear();
    micros_melanges_.clear();
    micros_coupes_.clear();
    sorties_coupees_.clear();
    micro_en_place_.reset();
    sortie_en_place_.reset();
    sans_micro_.reset();
    prefixe_ = preparer_serveur(**modules);
    modules_ = std::move(*modules);
    direct_ = modules_->pulseaudio();
    return {};
}

SonsAppels::~SonsAppels() {
    retirer_tout();
}

void SonsAppels::retirer_tout(std::optional<std::chrono::milliseconds> delai) {
    if (delai) modules_->limiter(std::chrono::steady_clock::now() + *delai);
    struct Fin {
        ModulesSons& modules;
        ~Fin() { modules.limiter(std::nullopt); }
    } fin{*modules_};
    // Joins first, so that nothing plays into a sink about to go.
    while (!jonctions_.empty())
        separer(jonctions_.begin()->first.first, jonctions_.begin()->first.second);
    std::vector<uint32_t> modules;
    for (const auto& [k, e] : emplacements_) {
        if (direct_) laisser_reposer(k);
        if (e.micro) modules.push_back(*e.micro);
        modules.push_back(e.sortie);
        modules.push_back(e.entree);
    }
    // The slots' inputs first: they may listen to it.
    if (sans_micro_) modules.push_back(*sans_micro_);
    // All in one exchange: what the server leaves undone when the time is up is the least.
    modules_->decharger(modules);
    emplacements_.clear();
    micros_coupes_.clear();
    sorties_coupees_.clear();
    micro_en_place_.reset();
    sortie_en_place_.reset();
    sans_micro_.reset();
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

std::expected<void, std::string> SonsAppels::accorder() {
    // Unread: everything stays where it is, and the next look reads them again.
    const auto lus = modules_->defauts();
    if (!lus) {
        defauts_a_relire_ = true;
        return std::unexpected(lus.error());
    }
    defauts_a_relire_ = false;
    const auto& d = *lus;
    const auto sortie = sortie_choisie_ ? sortie_choisie_ : d.sortie;
    std::optional<std::string> entree = entree_choisie_;
    const bool moniteur_sortie =
        d.entree_moniteur_de && (*d.entree_moniteur_de == sortie || *d.entree_moniteur_de == d.sortie);
    if (!entree && !moniteur_sortie) entree = d.entree;
    const auto silence = prefixe_ + nom_sans_micro + ".monitor";
    if (!entree) {
        if (!sans_micro_) {
            auto puits = modules_->charger("module-null-sink",
                                           fmt::format("sink_name={}{}", prefixe_, nom_sans_micro));
            if (!puits) return std::unexpected(puits.error());
            sans_micro_ = *puits;
        }
        entree = silence;
    }
    std::expected<void, std::string> resultat;
    if (sortie && sortie != sortie_en_place_) {
        const auto flux = flux_sortie();
        if (auto deplace = flux.empty() ? resultat : modules_->deplacer_flux(flux, true, *sortie); deplace)
            sortie_en_place_ = sortie;
        else
            resultat = deplace;
    }
    if (entree != micro_en_place_) {
        if (auto deplace = deplacer_micro(*entree); deplace)
            micro_en_place_ = entree;
        else if (resultat)
            resultat = deplace;
    }
    if (sans_micro_ && micro_en_place_ != silence)
        modules_->decharger({*std::exchange(sans_micro_, std::nullopt)});
    return resultat;
}

std::expected<void, std::string> SonsAppels::suivre_defauts() {
    if (!modules_->defauts_changes() && !defauts_a_relire_) return {};
    return accorder();
}

std::expected<std::string, std::string> SonsAppels::micro() {
    if (!micro_en_place_)
        if (auto accorde = accorder(); !accorde && !micro_en_place_) return std::unexpected(accorde.error());
    if (!micro_en_place_) return std::unexpected(std::string("aucun micro sur le serveur de son"));
    return *micro_en_place_;
}

// Direct wiring: the slots' remapped sources and the mixes' loopbacks move. Through loopbacks, each slot's
// is loaded anew from the new microphone, then the old one goes: on PipeWire 0.3.65 a loopback's recording
// moved by the pulse layer (which acknowledged the move) stayed on the microphone it was loaded from.
std::expected<void, std::string> SonsAppels::deplacer_micro(const std::string& source) {
    if (direct_) {
        std::set<uint32_t> flux;
        for (const auto& [k, e] : emplacements_)
            flux.insert(e.entree);
        for (const auto& [k, m] : micros_melanges_)
            flux.insert(m);
        return flux.empty() ? std::expected<void, std::string>{}
                            : modules_->deplacer_flux(flux, false, source);
    }
    for (auto& [k, e] : emplacements_) {
        if (!e.micro) continue;
        auto nouvelle = boucle(source, nom(k, "in"), "micro", false);
        if (!nouvelle) return std::unexpected(nouvelle.error());
        modules_->decharger({*std::exchange(e.micro, *nouvelle)});
    }
    return {};
}

std::set<uint32_t> SonsAppels::flux_sortie() const {
    std::set<uint32_t> modules;
    for (const auto& [k, e] : emplacements_)
        modules.insert(e.sortie);
    return modules;
}

std::expected<void, std::string> SonsAppels::preparer(int k) {
    if (emplacements_.contains(k)) return {};
    // The slots already there moved first, should the devices have changed unseen.
    (void)accorder();
    Emplacement e;
    std::expected<uint32_t, std::string> entree;
    if (direct_) {
        auto source = micro();
        if (!source) return std::unexpected(source.error());
        entree = modules_->charger("module-remap-source",
                                   fmt::format("source_name={} master={}", nom(k, "in"), *source));
    } else {
        entree = modules_->charger("module-null-sink", fmt::format("sink_name={}", nom(k, "in")));
    }
    if (!entree) return std::unexpected(entree.error());
    e.entree = *entree;
    std::string maitre;
    if (sortie_en_place_) maitre = " master=" + *sortie_en_place_;
    auto sortie =
        modules_->charger("module-remap-sink", fmt::format("sink_name={}{}", nom(k, "out"), maitre));
    if (!sortie) {
        modules_->decharger({e.entree});
        return std::unexpected(sortie.error());
    }
    e.sortie = *sortie;
    emplacements_.emplace(k, e);
    return {};
}

std::expected<uint32_t, std::string> SonsAppels::boucle(const std::string& source, const std::string& puits,
                                                        const std::string& d_ou, bool fixe, bool muet) {
    return modules_->charger("module-loopback",
                             fmt::format("source={} sink={} {} sink_dont_move=true{}", source, puits,
                                         latence_boucle, fixe ? " source_dont_move=true" : ""),
                             muet, fmt::format("{}.{}", puits, d_ou));
}

std::expected<void, std::string> SonsAppels::occuper(int k) {
    if (auto prepare = preparer(k); !prepare) return prepare;
    auto& e = emplacements_.at(k);
    e.occupe = true;
    // The direct wiring records the microphone itself, awake from now on: the engine opens its recording
    // when the call is answered, and the first words go out at once. The call's speaker is kept awake too
    // (through its monitor): the engine closes its player at each hold and resume, waiting until the device
    // took what it wrote (a speaker at a long latency takes it in blocks of up to 2 s, the engine doing
    // nothing else meanwhile, its ACK and a hang-up's BYE included).
    if (direct_) {
        if (auto r = modules_->tenir_eveillee(nom(k, "in"), latence_micro_eveille); !r) return r;
        // A virtual microphone (a sink's monitor) would take that latency only at the end of its block.
        modules_->relancer_moniteur(nom(k, "in"));
        return modules_->tenir_eveillee(nom(k, "out") + ".monitor", latence_haut_parleur_eveille);
    }
    return brancher_micro(k, e);
}

// Through the loopback wiring the microphone feeds slot k while a call holds it and is heard: a mute or a
// hold removes the loopback rather than silencing its stream. A session manager remembers a stream's mute
// under its name and gives it to the next stream of that name (the next call's loopback), and the mute given
// back just before the loopback goes may reach it only after the stream is gone (PipeWire's, under load).
std::expected<void, std::string> SonsAppels::brancher_micro(int k, Emplacement& e) {
    const bool voulu = e.occupe && !micros_coupes_.contains(k);
    if (voulu == e.micro.has_value()) return {};
    if (!voulu) {
        modules_->decharger({*std::exchange(e.micro, std::nullopt)});
        return {};
    }
    auto source = micro();
    if (!source) return std::unexpected(source.error());
    auto m = boucle(*source, nom(k, "in"), "micro", false);
    if (!m) return std::unexpected(m.error());
    e.micro = *m;
    return {};
}

void SonsAppels::laisser_reposer(int k) {
    modules_->laisser_reposer(nom(k, "in"));
    modules_->laisser_reposer(nom(k, "out") + ".monitor");
}

void SonsAppels::liberer(int k) {
    std::vector<std::pair<int, int>> paires;
    for (const auto& [paire, modules] : jonctions_)
        if (paire.first == k || paire.second == k) paires.push_back(paire);
    for (const auto& [a, b] : paires)
        separer(a, b);
    if (direct_) laisser_reposer(k);
    if (auto it = emplacements_.find(k); it != emplacements_.end()) {
        it->second.occupe = false;
        (void)brancher_micro(k, it->second);
    }
    // The next call on the slot starts heard and playing.
    if (micros_coupes_.contains(k)) (void)taire_micro(k, false);
    if (sorties_coupees_.contains(k)) (void)taire_sortie(k, false);
}

// Slot k's microphone ways as its state says: the loopback into its input, the remapped source the engine
// records (direct wiring), the loopback into its mix when joined.
std::expected<void, std::string> SonsAppels::appliquer_micro(int k) {
    auto e = emplacements_.find(k);
    if (!direct_)
        return e == emplacements_.end() ? std::expected<void, std::string>{} : brancher_micro(k, e->second);
    std::set<uint32_t> modules;
    if (e != emplacements_.end()) modules.insert(e->second.entree);
    if (auto m = micros_melanges_.find(k); m != micros_melanges_.end()) modules.insert(m->second);
    return modules_->taire(modules, micros_coupes_.contains(k));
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
    return modules_->taire({e->second.sortie}, muet);
}

// A choice the server refuses (a device it does not have) is dropped; the devices of before stay.
std::expected<void, std::string> SonsAppels::choisir_sortie(const std::string& sortie) {
    auto avant = std::exchange(sortie_choisie_, sortie);
    auto accorde = accorder();
    if (sortie_en_place_ == sortie) return {};
    sortie_choisie_ = std::move(avant);
    if (!accorde) return accorde;
    return std::unexpected(fmt::format("haut-parleur introuvable : {}", sortie));
}

std::expected<void, std::string> SonsAppels::choisir_entree(const std::string& entree) {
    auto avant = std::exchange(entree_choisie_, entree);
    auto accorde = accorder();
    if (micro_en_place_ == entree) return {};
    entree_choisie_ = std::move(avant);
    if (!accorde) return accorde;
    return std::unexpected(fmt::format("micro introuvable : {}", entree));
}

}  // namespace tarvenn::moteur::passerelle
