// The switch account in the core state and in the engine.
#include "supervision/inscription_standard.h"

#include <fmt/format.h>

#include "execution/runtime.h"
#include "journal/journal.h"
#include "supervision/comptes.h"
#include "supervision/confiance_tls.h"
#include "supervision/etat_supervision.h"
#include "supervision/inscription.h"

namespace tarvenn::supervision {

void definir_compte_standard(coeur::EtatCoeur& etat, EtatSupervision& supervision,
                             const moteur::CompteStandard& compte, moteur::TransportStandard transport) {
    supervision.transport_standard = transport;
    const auto enregistrement = moteur::compte_depuis_standard(compte, transport);
    const std::string aor =
        fmt::format("sip:{}@{};transport={}", enregistrement.utilisateur, enregistrement.domaine,
                    enregistrement.transport.empty() ? "udp" : enregistrement.transport);
    supervision.aor_standard = aor;
    etat.appels.compte_standard = aor;
    supervision.standard_tls = transport == moteur::TransportStandard::tls;
    etat.standard.chiffre = supervision.standard_tls;
}

coeur::VueStandard nouvelle_vue_compte(const coeur::VueStandard& precedente, std::string identite) {
    coeur::VueStandard vue;
    vue.fiche = precedente.fiche;
    vue.chiffre = precedente.chiffre;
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
    {
        auto e = c->etat.verrouiller();
        if (!e->reglages.reseau.stun.empty()) stun = e->reglages.reseau.stun;
    }
    {
        auto s = c->supervision.verrouiller();
        transport = (*s)->transport_standard;
        if (const auto* b = trouver_fiche_serveur((*s)->blocs_adoptes, compte.serveur)) bloc = *b;
        confiance_en_cours = (*s)->confiance;
    }
    if (transport == moteur::TransportStandard::tls) {
        auto sip = charger_compte_sip(*c->coffre);
        const bool avec_autorites = sip && sip->transport == "tls";
        if (verification_bloc(bloc, avec_autorites) != confiance_en_cours) {
            redemarrer_moteur_chiffrement(*c);
            co_return;
        }
    }
    const moteur::AjouterCompte ajout{moteur::ligne_compte_standard(compte, transport, stun)};
    const moteur::CommandeMoteur commande = ajout;
    auto reception = moteur->envoyer_commande(commande);
    auto reponse = co_await reception.attendre();
    auto e = c->etat.verrouiller();
    if (!reponse) {
        e->standard.etat = coeur::EtatInscription::echec;
        e->standard.detail =
            "Le moteur SIP a refusé le compte du standard (vérifiez le serveur et l'identifiant).";
    } else if (e->standard.etat != coeur::EtatInscription::inscrit) {
        e->standard.etat = coeur::EtatInscription::inscription;
    }
}

asio::awaitable<void> reinscrire_standard(coeur::CoeurPartage c, std::optional<std::string> aor_precedente,
                                          std::shared_ptr<moteur::MoteurSip> moteur) {
    if (aor_precedente) {
        const moteur::CommandeMoteur retrait = moteur::RetirerCompte{*aor_precedente};
        auto reception = moteur->envoyer_commande(retrait);
        (void)co_await reception.attendre();
    }
    if (auto compte = charger_compte_standard(*c->coffre)) {
        auto copie = *compte;
        co_await inscrire_standard(c, copie, moteur);
    }
    coeur::publier_etat(*c);
}

namespace {

bool reinscription_forcee(coeur::Coeur& c, bool relais) {
    if (!charger_compte_standard(*c.coffre)) return false;
    const auto maintenant = c.horloge->maintenant_monotone_ms().value_or(0);
    std::optional<std::string> aor;
    std::shared_ptr<moteur::MoteurSip> engin;
    {
        auto e = c.etat.verrouiller();
        if (!e->moteur || appel_ouvert_existe(e->appels, c.maintenant())) return false;
        auto s = c.supervision.verrouiller();
        const auto& derniere = (*s)->derniere_reinscription_forcee;
        if (relais && derniere && maintenant >= *derniere && maintenant - *derniere < 10'000) return false;
        (*s)->derniere_reinscription_forcee = maintenant;
        if (!relais) e->standard.etat = coeur::EtatInscription::inscription;
        aor = (*s)->aor_standard;
        engin = e->moteur;
    }
    if (relais)
        journal("tarvenn_phone_lib::supervision::inscription")
            ->info("standard revu par le canal HTTP : ré-inscription aussitôt");
    else
        coeur::publier_etat(c);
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
