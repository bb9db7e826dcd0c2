// Saving the switch account and the accounts' commands.
#include "supervision/comptes_standard.h"

#include "coeur/operations_coeur.h"
#include "coffre/ecriture_atomique.h"
#include "journal/journal.h"
#include "supervision/acces_supervision.h"
#include "supervision/comptes.h"
#include "supervision/confiance_tls.h"
#include "supervision/etat_supervision.h"
#include "supervision/inscription_standard.h"
#include "supervision/module_supervision.h"
#include "supervision/services_supervision.h"
#include "supervision/superviseur.h"

namespace tarvenn::supervision {

// Everything that can refuse the account comes first, so a returned message means that no later
// step has run. After the vault write, the data tied to the former account is dropped, the shared
// state and then the view are replaced, and the result is published. Without an engine,
// supervision is launched; with one, the former address is withdrawn before the new account is
// registered.
asio::awaitable<std::optional<std::string>> ecrire_compte_standard(coeur::CoeurPartage c,
                                                                   moteur::CompteStandard compte) {
    // The normalised copy is the one checked, stored, shown and registered below, so all of them
    // see the same server text.
    compte = schema_sip(std::move(compte));
    if (auto message = verifier_compte_standard(compte)) co_return message;
    if (auto ecrit = c->coffre->ecrire_secret(element_compte_standard, texte_compte_standard(compte)); !ecrit)
        co_return ecrit.error();

    auto services = services_de(*c);
    services->oublier_annuaire_standard(c);
    c->reveil_messages.reveiller();
    services->relire_occupants(c);

    std::optional<std::string> aor_precedente;
    CompteEnregistre enregistre;
    {
        auto s = etat_supervision(*c).verrouiller();
        // Read before the new account is retained: this former address is needed further down to
        // withdraw it from the engine.
        aor_precedente = s->aor_standard;
        // An adopted encryption block for this server selects TLS, otherwise TCP. The lookup
        // shares the lock with the update below, so the list cannot change between the choice and
        // its recording.
        const bool tls = trouver_fiche_serveur(s->blocs_adoptes, compte.serveur) != nullptr;
        enregistre =
            compte_enregistre(compte, tls ? moteur::TransportStandard::tls : moteur::TransportStandard::tcp);
        retenir_compte_standard(*s, enregistre);
        s->tcp_reussi = false;
    }
    std::shared_ptr<moteur::MoteurSip> engin;
    std::optional<coffre::RangEcriture> retrait_fiche;
    {
        // The state's lock has been released by now, so the two locks are not held together. The
        // view is rebuilt from an empty `VueStandard`, which keeps nothing of the former station.
        auto vue = vue_standard(*c).verrouiller();
        *vue = nouvelle_vue_compte(coeur::VueStandard{}, compte.utilisateur + "@" + compte.serveur);
        // The former station record goes with the former view, after any save of it decided before.
        retrait_fiche = coffre::reserver_rang_ecriture(c->dossier_donnees / "poste-standard.json");
    }
    coeur::noter_compte_standard(*c, enregistre.aor);
    engin = coeur::moteur_courant(*c);
    coeur::publier_etat(*c);
    // The removal uses the rank reserved under the view's lock. A failure is only logged: the
    // account is already saved and the command still succeeds.
    if (auto retire = coffre::supprimer_fichier(*retrait_fiche); !retire)
        journal("tarvenn_phone_lib::supervision")
            ->warn("fiche de l'ancien poste non effacée : {}", retire.error());
    if (!engin) {
        lancer_supervision(*c);
        co_return std::nullopt;
    }
    // The engine's answer is awaited so that the withdrawal is over before the registration is
    // sent, and its result is ignored. This also happens when the address has not changed.
    if (aor_precedente) {
        const moteur::CommandeMoteur retrait = moteur::RetirerCompte{*aor_precedente};
        auto reception = engin->envoyer_commande(retrait);
        (void)co_await reception.attendre();
    }
    co_await inscrire_standard(c, compte, engin);
    co_return std::nullopt;
}

void enregistrer_commandes_supervision(commandes::Repartiteur& repartiteur, coeur::CoeurPartage coeur) {
    repartiteur.enregistrer(
        "enregistrer_compte_standard",
        commandes::CorpsAsync([coeur](commandes::ContexteCommande, commandes::Arguments arguments)
                                  -> asio::awaitable<commandes::ReponseCommande> {
            // The argument is read again here, because the reader attached below only judges it
            // and keeps nothing.
            auto compte = lire_json_compte_standard(arguments.requis<commun::Json>("compte"));
            if (!compte)
                co_return std::unexpected(std::string("invalid type: expected struct CompteStandard"));
            const auto lu = *compte;
            auto message = co_await ecrire_compte_standard(coeur, lu);
            // The message for the user becomes the command's error. Success answers with a JSON
            // null.
            if (message) co_return std::unexpected(std::move(*message));
            co_return commun::Json();
        }));
    // After the body: the reader is attached to the registered command.
    repartiteur.lire_objet_avec(
        "enregistrer_compte_standard", "compte",
        [](const commun::Json& v) -> std::expected<void, std::string> {
            // Gives the same refusal text as the body, so the caller sees one message whichever of
            // the two rejects the argument.
            if (!lire_json_compte_standard(v))
                return std::unexpected(std::string("invalid type: expected struct CompteStandard"));
            return {};
        });
}

}  // namespace tarvenn::supervision
