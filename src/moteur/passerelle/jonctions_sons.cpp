// The conference's mix on the sound server: two slots joined so that each call hears the other (see
// sons_appels.h for the two wirings).
#include <fmt/format.h>
#include <algorithm>

#include "moteur/passerelle/sons_appels.h"

namespace tarvenn::moteur::passerelle {

// Slot k's mix with slot `autre` (direct wiring): its modules are appended to `modules`.
std::expected<uint32_t, std::string> SonsAppels::melange(int k, int autre, std::vector<uint32_t>& modules) {
    auto puits = modules_->charger("module-null-sink", fmt::format("sink_name={}", nom(k, "mix")));
    if (!puits) return puits;
    // Noted as soon as it is loaded, so that if a later step fails, `joindre` can unload what was
    // already in place.
    modules.push_back(*puits);
    auto source = micro();
    if (!source) return std::unexpected(source.error());
    // The loop is new, so whether slot `k` is in `micros_coupes_` is passed along here.
    auto m = boucle(*source, nom(k, "mix"), "micro", false, micros_coupes_.contains(k));
    if (!m) return m;
    modules.push_back(*m);
    micros_melanges_[k] = *m;
    auto autre_appel = boucle(nom(autre, "out") + ".monitor", nom(k, "mix"), nom(autre, "out"), true);
    if (!autre_appel) return autre_appel;
    modules.push_back(*autre_appel);
    return *puits;
}

// Serves both a separation and a joining that failed halfway, so it accepts slots with no entry
// and a partial list. The recordings go back to their slot's own input first, while the mix they
// read still exists; the modules then go in reverse order, the loops before the sink they feed.
void SonsAppels::defaire(int a, int b, const std::vector<uint32_t>& modules) {
    micros_melanges_.erase(a);
    micros_melanges_.erase(b);
    if (direct_)
        for (int k : {a, b})
            (void)modules_->deplacer_enregistrements(nom(k, "mix") + ".monitor", nom(k, "in"));
    modules_->decharger(std::vector<uint32_t>(modules.rbegin(), modules.rend()));
}

std::expected<void, std::string> SonsAppels::joindre(int a, int b) {
    if (a == b) return std::unexpected(std::string("un emplacement ne se joint pas à lui-même"));
    // Ordered, so that (3, 1) and (1, 3) name the same junction. Joining a pair again succeeds
    // without loading anything twice.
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
        // Both mixes are complete before any recording is moved; a failure on the second undoes
        // the first too.
        for (auto [k, autre] : {std::pair{a, b}, std::pair{b, a}})
            if (auto m = melange(k, autre, modules); !m) return echec(m.error());
        for (int k : {a, b}) {
            auto deplaces = modules_->deplacer_enregistrements(nom(k, "in"), nom(k, "mix") + ".monitor");
            if (!deplaces) return echec(deplaces.error());
            // No recording moved means that this call would not send the mix, so the whole
            // junction is undone rather than left working one way.
            if (*deplaces == 0) return echec(std::string("un des appels n'enregistre pas encore de son"));
        }
    } else {
        // In this wiring each call's output is looped straight into the other's input, and no
        // recording has to move.
        for (auto [k, autre] : {std::pair{a, b}, std::pair{b, a}}) {
            auto m = boucle(nom(autre, "out") + ".monitor", nom(k, "in"), nom(autre, "out"), true);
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
    // Taken out before the entry is erased, since `defaire` still needs the list. A pair that is
    // not joined is left alone.
    auto modules = std::move(it->second);
    jonctions_.erase(it);
    defaire(a, b, modules);
}

bool SonsAppels::joints(int a, int b) const {
    return jonctions_.contains(std::minmax(a, b));
}

}  // namespace tarvenn::moteur::passerelle
