#include "coeur/suivi_peripheriques.h"

#include <memory>

#include "audio/suivi_serveur_son.h"
#include "coeur/operations_coeur.h"
#include "execution/runtime.h"

namespace tarvenn::coeur {

asio::awaitable<void> suivre_peripheriques(CoeurPartage c, std::optional<std::string> serveur) {
    auto suivi = std::make_shared<audio::SuiviServeurSon>(std::move(serveur));
    // Named: a lambda made inside the awaited call is destroyed once too often by this compiler.
    auto examiner = [suivi] { return suivi->examiner(); };
    while (true) {
        auto listes = co_await c->runtime->bloquant(examiner);
        if (listes) {
            noter_peripheriques(*c, std::move(*listes));
            publier_etat(*c);
        }
        if (co_await c->horloge->dormir(pas_suivi_peripheriques) == execution::FinAttente::annulee) co_return;
    }
}

}  // namespace tarvenn::coeur
