// Forgetting the switch account.
#include "standard/oubli_standard.h"

#include "coeur/operations_coeur.h"
#include "coffre/echecs_sauvegarde.h"
#include "coffre/ecriture_atomique.h"
#include "journal/journal.h"
#include "moteur/moteur_sip.h"
#include "standard/annuaire_standard.h"
#include "standard/jetons_occupant.h"
#include "standard/module_standard.h"
#include "standard/poste_standard.h"
#include "supervision/module_supervision.h"

namespace tarvenn::standard {

// Unlinks the switch account, starting with the vault, whose refusal returns before anything else
// is changed. Once the secret is erased the rest is carried through: the directory, the occupant
// token, the station's view and file, then the engine. A record file that cannot be removed is
// only logged and does not fail the command. The state is published last, so that it reflects all
// these steps.
asio::awaitable<std::expected<commun::Json, std::string>> oublier_compte_standard(ClientStandardPartage s) {
    auto& c = *s->coeur;
    // Loaded before the secret is erased, because dropping the occupant token below needs its
    // `utilisateur`.
    auto compte = s->services->charger_compte_standard(c);
    if (c.coffre) {
        if (auto efface = c.coffre->effacer_secret(element_compte_standard); !efface)
            co_return std::unexpected(efface.error());
    }
    oublier_annuaire_standard(*s);
    // The account is gone from the vault already: its occupant token is dropped here.
    if (compte) {
        retenir_jeton_occupant(compte->utilisateur, std::nullopt);
        if (c.coffre)
            coffre::noter_suppression("tarvenn_phone_lib::standard", element_occupant_poste,
                                      c.coffre->effacer_secret(element_occupant_poste));
    }
    std::optional<std::string> aor;
    bool compte_sip = false;
    std::shared_ptr<moteur::MoteurSip> moteur;
    // The station record goes with its view, after any save of it decided before.
    auto oubli = supervision::oublier_vue_standard(c);
    aor = std::move(oubli.aor);
    std::optional<coffre::RangEcriture> retrait_fiche = std::move(oubli.retrait_fiche);
    coeur::noter_compte_standard(c, std::nullopt);
    compte_sip = supervision::compte_sip_configure(c);
    moteur = coeur::moteur_courant(c);
    if (auto retire = coffre::supprimer_fichier(*retrait_fiche); !retire)
        journal("tarvenn_phone_lib::standard")->warn("fiche du poste non effacée : {}", retire.error());
    if (moteur && aor) {
        // With another SIP account configured, the engine keeps running and only the switch's
        // account is withdrawn, which is awaited before the state is published. Otherwise the
        // engine has nothing left to serve and is stopped.
        if (compte_sip) {
            auto retrait = moteur->envoyer_commande(moteur::RetirerCompte{*aor});
            auto attente = retrait.attendre();
            (void)co_await std::move(attente);
        } else {
            if (auto arrete = supervision::retirer_moteur(c)) arrete->arreter_moteur();
        }
    }
    coeur::publier_etat(c);
    co_return commun::Json(nullptr);
}

}  // namespace tarvenn::standard
