// Account module: running a command's vault or derivation work on the blocking pool, with the command's own
// text when the worker ends without a result.
#pragma once

#include "cadre/porte_commandes.h"
#include "execution/runtime.h"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <utility>

namespace tarvenn::compte {

// `travail()` returns a `ReponseCommande`; an exception inside it gives `texte_echec`.
template <class F>
asio::awaitable<cadre::ReponseCommande> sur_pool(execution::Runtime& runtime, F travail,
                                                 const char* texte_echec) {
    std::optional<cadre::ReponseCommande> reponse;
    try {
        auto tache = runtime.bloquant(std::move(travail));
        reponse.emplace(co_await std::move(tache));
    } catch (...) {
    }
    if (!reponse) co_return std::unexpected(std::string(texte_echec));
    co_return std::move(*reponse);
}

}  // namespace tarvenn::compte
