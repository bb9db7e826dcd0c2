// The 900-second refresh loop.
#include "suivi/rafraichissement.h"

#include "execution/runtime.h"
#include "journal/journal.h"

namespace tarvenn::suivi {

asio::awaitable<void> rafraichir_periodiquement(coeur::CoeurPartage c,
                                                std::shared_ptr<const LiensSuivi> liens) {
    while (true) {
        for (const auto& etape : liens->rafraichissements) {
            if (!etape.executer) continue;
            auto tache = etape.executer(c);
            // `proteger` turns a step's failure into a result, so the following steps and later
            // rounds still run; the failure is only logged.
            if (auto r = co_await execution::proteger(std::move(tache)); !r)
                journal("tarvenn_phone_lib::suivi")->info("rafraichissement {} : {}", etape.nom, r.error());
        }
        // A cancelled sleep is the loop's one way out; the pause starts after the last step, so
        // rounds drift by their own duration.
        if (co_await c->horloge->dormir(periode_rafraichissement) == execution::FinAttente::annulee)
            co_return;
    }
}

}  // namespace tarvenn::suivi
