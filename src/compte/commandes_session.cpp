// The account session's commands and the registration of every command of the module.
#include "compte/appels_compte.h"
#include "compte/commandes_compte.h"
#include "compte/session.h"
#include "compte/sur_pool.h"

namespace tarvenn::compte {
namespace {

using commandes::Arguments;
using commandes::ContexteCommande;

// Coroutine bodies take their state as parameters: nothing they use lives in a lambda's captures.
asio::awaitable<ReponseCommande> v2_session(coeur::CoeurPartage coeur, EtatComptePartage compte,
                                            ContexteCommande contexte, Arguments arguments) {
    // Both arguments may be absent and are passed on as empty optionals. The reply describes the
    // state returned by the save, so the interface needs no second call to `v2_session_etat`.
    auto travail = [coeur, compte, jeton = arguments.optionnel<std::string>("jeton"),
                    id = arguments.optionnel<std::string>("compteId")]() mutable -> ReponseCommande {
        auto etat = enregistrer_session_mobile(*coeur, *compte, std::move(jeton), std::move(id));
        if (!etat) return std::unexpected(std::move(etat.error()));
        return json_etat_session(*etat);
    };
    auto tache = sur_pool(*contexte.runtime, std::move(travail), texte_session_non_enregistree);
    co_return co_await std::move(tache);
}

}  // namespace

// The handles are copied for the first parts and moved into the last one. A new part that needs
// them must therefore be added above the `enregistrer_commandes_passage` call, as both are spent
// after it.
void enregistrer_commandes_compte(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                  EtatComptePartage compte) {
    enregistrer_commandes_session(repartiteur, coeur, compte);
    enregistrer_commandes_code_app(repartiteur, coeur, compte);
    enregistrer_commandes_cle_appareil(repartiteur);
    enregistrer_commandes_appels_compte(repartiteur, coeur);
    enregistrer_commandes_passage(repartiteur, std::move(coeur), std::move(compte));
}

void enregistrer_corps_compte(commandes::Repartiteur& repartiteur, const coeur::CoeurPartage& coeur,
                              const EtatComptePartage& compte,
                              std::initializer_list<std::pair<std::string_view, CorpsCompte>> corps) {
    for (const auto& [nom, corps_compte] : corps)
        repartiteur.enregistrer(
            nom, commandes::CorpsAsync([coeur, compte, corps_compte](ContexteCommande c, Arguments a) {
                return corps_compte(coeur, compte, std::move(c), std::move(a));
            }));
}

void enregistrer_commandes_session(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                   EtatComptePartage compte) {
    enregistrer_corps_compte(repartiteur, coeur, compte, {{"v2_session", v2_session}});
    // Reads the session from the vault directly in the synchronous body, with no pool job. It
    // captures the core alone because the account state plays no part in the reply.
    repartiteur.enregistrer(
        "v2_session_etat",
        commandes::CorpsSync([coeur](const ContexteCommande&, const Arguments&) -> ReponseCommande {
            return json_etat_session(charger_session_mobile(*coeur->coffre));
        }));
}

}  // namespace tarvenn::compte
