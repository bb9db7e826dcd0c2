// Wiring of this module's links to the engine supervision.
#include "suivi/liens_programme.h"

#include "supervision/comptes.h"
#include "supervision/etat_supervision.h"
#include "supervision/module_supervision.h"
#include "supervision/services_supervision.h"
#include "supervision/superviseur.h"

namespace tarvenn::suivi {
namespace {

// Null when the core holds no services; the callers test for it, and the step then does nothing.
// The shared pointer also keeps the services alive in a coroutine's frame while the coroutine is
// suspended.
std::shared_ptr<supervision::ServicesSupervision> services(coeur::Coeur& c) {
    return supervision::services_de(c);
}

}  // namespace

// The lambdas capture nothing, so the returned object depends on no local of this function.
// `demander_contact_relais` is left empty here as well, and `chercher_contact` answers
// `INDISPONIBLE` for an empty one.
LiensSuivi liens_du_programme() {
    LiensSuivi l;
    l.lancer_superviseur = [](coeur::CoeurPartage c) { supervision::lancer_supervision(*c); };
    l.lire_compte_sip = [](const commun::Json& v) { return supervision::lire_json_compte_sip(v); };
    l.verifier_compte_sip = [](const moteur::CompteSip& compte) {
        return supervision::verifier_compte_sip(compte);
    };
    l.compte_standard_present = [](Coffre& coffre) {
        return supervision::charger_compte_standard(coffre).has_value();
    };
    l.rafraichir_sonneries = [](coeur::Coeur& c) {
        if (auto s = services(c)) s->rafraichir_sonneries(c);
    };
    // The order of this list is the order in which `rafraichir_periodiquement` awaits the steps;
    // `nom` only serves its log line.
    l.rafraichissements = {
        {"occupants",
         [](coeur::CoeurPartage c) -> asio::awaitable<void> {
             // Nothing is awaited in this step: the `co_return` below is what makes the lambda a
             // coroutine.
             if (auto s = services(*c)) s->relire_occupants(c);
             co_return;
         }},
        {"annuaire du standard",
         [](coeur::CoeurPartage c) -> asio::awaitable<void> {
             if (auto s = services(*c)) (void)co_await s->relire_annuaire_standard(c);
         }},
        {"présence",
         [](coeur::CoeurPartage c) -> asio::awaitable<void> {
             if (auto s = services(*c)) s->synchroniser_presence(c, true);
             co_return;
         }},
        {"confort",
         [](coeur::CoeurPartage c) -> asio::awaitable<void> {
             if (auto s = services(*c)) s->appliquer_confort(c, true);
             co_return;
         }},
    };
    return l;
}

}  // namespace tarvenn::suivi
