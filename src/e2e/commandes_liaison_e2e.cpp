/*
 * Connects the device-linking commands to the functions of liaison_e2e.h: a joining device waits
 * through attente_ajout, while an approving one lists, authorises or refuses requests. Which
 * commands exist is settled once, at registration, from the two callables passed in. Authorising
 * is the one handler with a step of its own, the owner's confirmation, before it calls its
 * function.
 */
#include "e2e/commandes_liaison_e2e.h"

#include "e2e/liaison_e2e.h"

namespace tarvenn::e2e {

namespace {

using cadre::ReponseCommande;
using commandes::Arguments;
using commandes::ContexteCommande;

ReponseCommande reponse_liaison(std::expected<JsonE2e, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r);
}

}  // namespace

void enregistrer_commandes_liaison_e2e(commandes::Repartiteur& r, EtatE2ePartage e2e,
                                       ConfirmationE2e confirmation, EnregistrementAppareil enregistrement) {
    // Tested here and not in the handler: without a registration function the command is simply
    // unknown to the dispatcher.
    if (enregistrement)
        r.enregistrer_bloquant("e2e_attente_ajout",
                               [e2e, enregistrement](const ContexteCommande&, const Arguments&) {
                                   return reponse_liaison(attente_ajout(*e2e, enregistrement));
                               });
    r.enregistrer_bloquant("e2e_demandes_ajout", [e2e](const ContexteCommande&, const Arguments&) {
        return reponse_liaison(demandes_ajout(*e2e));
    });
    if (confirmation)
        r.enregistrer_bloquant("e2e_autoriser_appareil", [e2e, confirmation](const ContexteCommande& c,
                                                                             const Arguments& a) {
            // Asked before any lock is taken: the owner may take a while to answer.
            if (auto confirme = confirmer_depuis_pool(c, confirmation, raison_autoriser_appareil); !confirme)
                return ReponseCommande(std::unexpected(std::move(confirme.error())));
            // The three arguments are forwarded as optional without checking which are present, so
            // autoriser_appareil has to settle the combinations, including none at all.
            return reponse_liaison(autoriser_appareil(*e2e, a.optionnel<std::string>("qr"),
                                                      a.optionnel<std::string>("demandeId"),
                                                      a.optionnel<std::string>("codeLiaison")));
        });
    r.enregistrer_bloquant("e2e_refuser_appareil", [e2e](const ContexteCommande&, const Arguments& a) {
        // The id is required here, unlike in the approval, where it is optional beside a QR text.
        return reponse_liaison(refuser_appareil(*e2e, a.requis<std::string>("demandeId")));
    });
    r.enregistrer_bloquant("e2e_annuler_remplacement", [e2e](const ContexteCommande&, const Arguments&) {
        return reponse_liaison(annuler_remplacement(*e2e));
    });
}

}  // namespace tarvenn::e2e
