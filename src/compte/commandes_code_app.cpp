// The lock code's commands: the three that derive run on the blocking pool, the state on the caller's thread.
#include "compte/code_app.h"
#include "compte/commandes_compte.h"
#include "compte/sur_pool.h"

namespace tarvenn::compte {
namespace {

using commandes::Arguments;
using commandes::ContexteCommande;

// Folds a result without a value into a command reply: an error passes on with its text moved out,
// and success becomes JSON null, so the interface learns only that the action went through.
ReponseCommande nul_ou_erreur(std::expected<void, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return commun::Json(nullptr);
}

asio::awaitable<ReponseCommande> definir(coeur::CoeurPartage coeur, EtatComptePartage compte,
                                         ContexteCommande contexte, Arguments arguments) {
    // The captures read the arguments here, before the job is handed over, so the job owns its
    // strings and handles and uses neither `arguments` nor `contexte`. It is `mutable` because it
    // moves those strings out when it runs, which makes it good for one run only.
    auto travail = [coeur, compte, code = arguments.requis<std::string>("code"),
                    ancien = arguments.optionnel<std::string>("ancien")]() mutable {
        return nul_ou_erreur(definir_code_app(*coeur, *compte, std::move(code), std::move(ancien)));
    };
    auto tache = sur_pool(*contexte.runtime, std::move(travail), "Le code n'a pas pu être enregistré.");
    co_return co_await std::move(tache);
}

asio::awaitable<ReponseCommande> verifier(coeur::CoeurPartage coeur, EtatComptePartage compte,
                                          ContexteCommande contexte, Arguments arguments) {
    // The return type is spelled out because the two returns have different types, an unexpected
    // error and a JSON value, which a deduced lambda type would reject.
    auto travail = [coeur, compte,
                    code = arguments.requis<std::string>("code")]() mutable -> ReponseCommande {
        auto r = verifier_code_app(*coeur, *compte, std::move(code));
        if (!r) return std::unexpected(std::move(r.error()));
        return json_resultat_verification(*r);
    };
    auto tache = sur_pool(*contexte.runtime, std::move(travail), "Le code n'a pas pu être vérifié.");
    co_return co_await std::move(tache);
}

asio::awaitable<ReponseCommande> effacer(coeur::CoeurPartage coeur, EtatComptePartage compte,
                                         ContexteCommande contexte, Arguments arguments) {
    // An absent `ancien` is passed on as an empty optional, so the answer to a missing old code is
    // left to `effacer_code_app`.
    auto travail = [coeur, compte, ancien = arguments.optionnel<std::string>("ancien")]() mutable {
        return nul_ou_erreur(effacer_code_app(*coeur, *compte, std::move(ancien)));
    };
    auto tache = sur_pool(*contexte.runtime, std::move(travail), "Le code n'a pas pu être retiré.");
    co_return co_await std::move(tache);
}

}  // namespace

void enregistrer_commandes_code_app(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur,
                                    EtatComptePartage compte) {
    enregistrer_corps_compte(
        repartiteur, coeur, compte,
        {{"code_app_definir", definir}, {"code_app_verifier", verifier}, {"code_app_effacer", effacer}});
    // Registered as a synchronous body, so nothing that derives a hash belongs in it. The lambda
    // holds its own handles because it outlives this call.
    repartiteur.enregistrer(
        "code_app_etat",
        commandes::CorpsSync([coeur, compte](const ContexteCommande&, const Arguments&) -> ReponseCommande {
            auto e = etat_code_app(*coeur, *compte);
            if (!e) return std::unexpected(std::move(e.error()));
            return json_etat_code_app(*e);
        }));
}

}  // namespace tarvenn::compte
