// The switch account in the core state and in the engine.
#include "supervision/inscription_standard.h"

#include <fmt/format.h>

#include "coeur/operations_coeur.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "supervision/acces_supervision.h"
#include "supervision/comptes.h"
#include "supervision/confiance_tls.h"
#include "supervision/etat_supervision.h"
#include "supervision/inscription.h"
#include "supervision/module_supervision.h"

namespace tarvenn::supervision {

// Builds the switch account's address of record, keeps it in the supervision's record, and adds or
// re-adds the account to a running engine. `inscrire_standard` takes the transport from that
// record rather than from its arguments, so it follows what `retenir_compte_standard` last stored.
// The two forced forms share one set of checks, then start a task that removes the old address
// before adding the stored account again. Records are copied out under their lock, which is
// released before a task waits on the engine.
CompteEnregistre compte_enregistre(const moteur::CompteStandard& compte,
                                   moteur::TransportStandard transport) {
    const auto enregistrement = moteur::compte_depuis_standard(compte, transport);
    return {transport,
            fmt::format("sip:{}@{};transport={}", enregistrement.utilisateur, enregistrement.domaine,
                        enregistrement.transport.empty() ? "udp" : enregistrement.transport)};
}

void retenir_compte_standard(EtatSupervision& supervision, const CompteEnregistre& compte) {
    supervision.transport_standard = compte.transport;
    supervision.aor_standard = compte.aor;
    supervision.standard_tls = compte.transport == moteur::TransportStandard::tls;
}

coeur::VueStandard nouvelle_vue_compte(const coeur::VueStandard& precedente, std::string identite) {
    coeur::VueStandard vue;
    vue.fiche = precedente.fiche;
    vue.identite = std::move(identite);
    vue.configure = true;
    vue.etat = coeur::EtatInscription::demarrage;
    return vue;
}

asio::awaitable<void> inscrire_standard(coeur::CoeurPartage c, moteur::CompteStandard compte,
                                        std::shared_ptr<moteur::MoteurSip> moteur) {
    moteur::TransportStandard transport;
    std::optional<std::string> stun;
    std::optional<BlocChiffrement> bloc;
    std::optional<Confiance> confiance_en_cours;
    if (auto reseau = coeur::copie_reglages(*c).reseau; !reseau.stun.empty()) stun = std::move(reseau.stun);
    {
        auto s = etat_supervision(*c).verrouiller();
        transport = s->transport_standard;
        // The block is copied because the pointer leads into the locked record and must not be
        // used once the lock is released.
        if (const auto* b = trouver_fiche_serveur(s->blocs_adoptes, compte.serveur)) bloc = *b;
        confiance_en_cours = s->confiance;
    }
    if (transport == moteur::TransportStandard::tls) {
        auto sip = charger_compte_sip(*c->coffre);
        // The outside account's TLS counts too, because the trust compared below is a single value
        // for the whole engine.
        const bool avec_autorites = sip && sip->transport == "tls";
        if (verification_bloc(bloc, avec_autorites) != confiance_en_cours) {
            redemarrer_moteur_chiffrement(*c);
            // Leaves without sending the account or touching the view: this engine is being
            // replaced.
            co_return;
        }
    }
    const moteur::AjouterCompte ajout{moteur::ligne_compte_standard(compte, transport, stun)};
    const moteur::CommandeMoteur commande = ajout;
    auto reception = moteur->envoyer_commande(commande);
    // An answer without a value counts as a refusal.
    const bool accepte = (co_await reception.attendre()).has_value();
    coeur::modifier_et_publier(*c, vue_standard(*c), [&](coeur::VueStandard& vue) {
        if (!accepte) {
            vue.etat = coeur::EtatInscription::echec;
            vue.detail =
                "Le moteur SIP a refusé le compte du standard (vérifiez le serveur et l'identifiant).";
        } else if (vue.etat != coeur::EtatInscription::inscrit) {
            // The engine may report the registration before this task handles its answer, so
            // `inscrit` is not taken back to `inscription`.
            vue.etat = coeur::EtatInscription::inscription;
        }
    });
}

asio::awaitable<void> reinscrire_standard(coeur::CoeurPartage c, std::optional<std::string> aor_precedente,
                                          std::shared_ptr<moteur::MoteurSip> moteur) {
    if (aor_precedente) {
        const moteur::CommandeMoteur retrait = moteur::RetirerCompte{*aor_precedente};
        auto reception = moteur->envoyer_commande(retrait);
        (void)co_await reception.attendre();
    }
    // Read from the vault only after the removal was answered, so an account changed meanwhile is
    // added in its new form and a deleted one is not added back.
    if (auto compte = charger_compte_standard(*c->coffre)) {
        auto copie = *compte;
        co_await inscrire_standard(c, copie, moteur);
    }
}

namespace {

bool reinscription_forcee(coeur::Coeur& c, bool relais) {
    if (!charger_compte_standard(*c.coffre)) return false;
    const auto maintenant = c.horloge->maintenant_monotone_ms().value_or(0);
    std::optional<std::string> aor;
    std::shared_ptr<moteur::MoteurSip> engin = coeur::moteur_courant(c);
    if (!engin || coeur::lire_appels(
                      c, [&](const coeur::TableAppels& t) { return appel_ouvert_existe(t, c.maintenant()); }))
        return false;
    {
        auto s = etat_supervision(c).verrouiller();
        const auto& derniere = s->derniere_reinscription_forcee;
        // For the relay form, with the last one at 50 000 ms, 57 000 is refused and 60 000 passes.
        // A clock that fails reads as 0, which is below the last time and so does not block.
        if (relais && derniere && maintenant >= *derniere && maintenant - *derniere < 10'000) return false;
        // Both forms write the time, so a watchdog re-creation also holds back the relay form. The
        // checks above return before this and leave the old time in place.
        s->derniere_reinscription_forcee = maintenant;
        aor = s->aor_standard;
    }
    if (relais)
        journal("tarvenn_phone_lib::supervision::inscription")
            ->info("standard revu par le canal HTTP : ré-inscription aussitôt");
    else
        coeur::modifier_et_publier(c, vue_standard(c), [](coeur::VueStandard& vue) {
            vue.etat = coeur::EtatInscription::inscription;
        });
    // The task owns shares of the core and of the engine, so both outlive this call, which returns
    // before the engine has answered.
    c.runtime->lancer(reinscrire_standard(c.shared_from_this(), std::move(aor), std::move(engin)));
    return true;
}

}  // namespace

bool reinscrire_standard_relais(coeur::Coeur& c) {
    return reinscription_forcee(c, true);
}

bool reinscrire_standard_annuaire(coeur::Coeur& c) {
    return reinscription_forcee(c, false);
}

}  // namespace tarvenn::supervision
