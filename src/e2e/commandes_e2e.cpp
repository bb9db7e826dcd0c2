/*
 * Registers the commands that open the personal space and erase it locally, and gathers the
 * account session that one of them needs. e2e_ouvrir takes base, token and account from the page,
 * whereas e2e_ouvrir_session reads them through session_compte; both end in the same JSON form.
 */
#include "e2e/commandes_e2e.h"

#include "compte/session.h"

namespace tarvenn::e2e {

namespace {

using cadre::ReponseCommande;
using commandes::Arguments;
using commandes::ContexteCommande;

ReponseCommande en_reponse(std::expected<ResultatOuverture, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return json_ouverture(*r);
}

}  // namespace

SessionCompte session_compte(Coffre& coffre, const compte::ConfigurationCompte& configuration) {
    SessionCompte s;
    // An empty configured base leaves s.base as SessionCompte initialises it, so it is not passed
    // on as an empty address.
    if (!configuration.base_api.empty()) s.base = configuration.base_api;
    s.jeton = compte::relire_session_mobile(coffre);
    s.compte_id = compte::charger_session_mobile(coffre).compte_id;
    return s;
}

void enregistrer_commandes_e2e(commandes::Repartiteur& repartiteur, EtatE2ePartage e2e,
                               compte::EtatComptePartage compte, EnregistrementAppareil enregistrement) {
    // The predicate reports whether a state object was supplied at all, not whether a space is
    // open.
    repartiteur.gerer_etat('e', [e2e] { return e2e != nullptr; });

    repartiteur.enregistrer_bloquant("e2e_effacer_local", [e2e](const ContexteCommande&, const Arguments&) {
        if (auto r = e2e->effacer_local(); !r) return ReponseCommande(std::unexpected(std::move(r.error())));
        return ReponseCommande(commun::Json());
    });

    if (!enregistrement) return;
    repartiteur.enregistrer_bloquant(
        "e2e_ouvrir", [e2e, enregistrement](const ContexteCommande&, const Arguments& a) {
            return en_reponse(ouvrir_e2e(*e2e, a.requis<std::string>("base"), a.requis<std::string>("jeton"),
                                         a.requis<std::string>("compteId"), enregistrement));
        });
    repartiteur.enregistrer_bloquant(
        "e2e_ouvrir_session", [e2e, compte, enregistrement](const ContexteCommande&, const Arguments&) {
            SessionCompte session;
            // Read at each call, so a sign-in after registration is seen. With no account state
            // the default session goes to ouvrir_e2e_session, which decides the answer.
            if (compte) session = session_compte(*e2e->coffre(), compte->configuration);
            return en_reponse(ouvrir_e2e_session(*e2e, session, enregistrement));
        });
}

}  // namespace tarvenn::e2e
