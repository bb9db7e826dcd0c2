// Tables of asynchronous commands: each row names a command of the table and starts its task from what the
// module's commands share and the request's arguments. The start runs inside the task, so that a fault in
// the arguments ends the task with its answer rather than the dispatcher's call.
#pragma once

#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <utility>

#include "commandes/repartiteur.h"

namespace tarvenn::commandes {

template <class Partage>
using Lancement = asio::awaitable<ReponseCommande> (*)(const Partage&, const Arguments&);

template <class Partage>
using Lancements = std::initializer_list<std::pair<std::string_view, Lancement<Partage>>>;

// Registers each row with its own copy of `partage`.
template <class Partage>
void enregistrer_lancements(Repartiteur& repartiteur, const Partage& partage,
                            std::type_identity_t<Lancements<Partage>> lancements) {
    for (const auto& [nom, lancer] : lancements)
        repartiteur.enregistrer(
            nom,
            CorpsAsync([partage, lancer](ContexteCommande, Arguments a) -> asio::awaitable<ReponseCommande> {
                auto tache = lancer(partage, a);
                co_return co_await std::move(tache);
            }));
}

}  // namespace tarvenn::commandes
