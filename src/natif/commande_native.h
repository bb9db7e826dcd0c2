// How a native command runs: services taken from the application state, work on the blocking pool,
// and "tâche interrompue" when the worker ends without a result.
#pragma once

#include "cadre/etats.h"
#include "cadre/porte_commandes.h"
#include "execution/runtime.h"
#include "natif/etat_natif.h"

#include <asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tarvenn::natif {

// `travail(ServicesNatifs&)` runs on a worker and returns plain values: std::expected<T, std::string>.
template <class F>
auto executer_natif(const cadre::EtatsApplication& etats, execution::Runtime& runtime, F travail)
    -> asio::awaitable<std::invoke_result_t<F&, ServicesNatifs&>> {
    using Resultat = std::invoke_result_t<F&, ServicesNatifs&>;
    auto services = services_natifs(etats);
    if (!services) co_return std::unexpected(std::move(services.error()));
    // Named locals only: temporaries inside a co_await expression are not safe with this compiler.
    auto appel = [s = std::move(*services), t = std::move(travail)]() mutable -> Resultat { return t(*s); };
    std::optional<Resultat> resultat;
    try {
        auto tache = runtime.bloquant(std::move(appel));
        resultat.emplace(co_await std::move(tache));
    } catch (...) {
    }
    if (!resultat) co_return std::unexpected(std::string(execution::texte_tache_interrompue));
    co_return std::move(*resultat);
}

}  // namespace tarvenn::natif
