// Saving and forgetting the outside SIP account.
#include "suivi/compte_exterieur.h"

#include "coeur/operations_coeur.h"
#include "coffre/ecriture_atomique.h"
#include "journal/journal.h"
#include "moteur/moteur_sip.h"
#include "supervision/comptes.h"
#include "supervision/module_supervision.h"

namespace tarvenn::suivi {

std::expected<void, std::string> enregistrer_compte_exterieur(coeur::CoeurPartage c, const LiensSuivi& liens,
                                                              const moteur::CompteSip& compte) {
    if (liens.verifier_compte_sip)
        if (auto refus = liens.verifier_compte_sip(compte)) return std::unexpected(*refus);
    if (auto r =
            c->coffre->ecrire_secret(supervision::element_compte_sip, supervision::texte_compte_sip(compte));
        !r)
        return std::unexpected(r.error());
    supervision::installer_compte_sip(*c, compte);
    if (liens.lancer_superviseur) liens.lancer_superviseur(c);
    return {};
}

std::expected<void, std::string> oublier_compte_exterieur(coeur::CoeurPartage c, const LiensSuivi& liens) {
    if (auto r = c->coffre->effacer_secret(supervision::element_compte_sip); !r)
        return std::unexpected(r.error());
    // Stopped after the lock; the account's views go once every run is retired.
    auto ancien = supervision::retirer_moteur(*c);
    supervision::oublier_compte_sip(*c);
    coeur::publier_etat(*c);
    // The stop sends the quit command and reaps the process: it waits, so never under the core lock.
    if (ancien) ancien->arreter_moteur();
    // Set aside in one step, then deleted: an engine file write under way either goes with the folder or
    // starts a new one, never lands in a folder half deleted. A failure leaves the account forgotten (the
    // next configuration of the engine rewrites its files): it is only logged.
    if (!c->dossier_donnees.empty())
        if (auto r = coffre::retirer_dossier(c->dossier_donnees / "moteur"); !r)
            journal("tarvenn_phone_lib::suivi")->warn("{}", r.error());
    if (liens.compte_standard_present && liens.lancer_superviseur &&
        liens.compte_standard_present(*c->coffre))
        liens.lancer_superviseur(c);
    return {};
}

}  // namespace tarvenn::suivi
