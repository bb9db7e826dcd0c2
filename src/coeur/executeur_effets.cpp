// The effect executor, the task that awaits one engine reply, and publication of the snapshot.
#include <algorithm>
#include <asio/post.hpp>

#include "coeur/acces_coeur.h"
#include "coeur/appels_ouverts.h"
#include "coeur/attente_appel.h"
#include "coeur/coeur.h"
#include "coeur/construction_etat.h"
#include "coeur/controle_appel.h"
#include "coeur/evenements_appel.h"
#include "coeur/historique_noms.h"
#include "coeur/numero.h"
#include "coeur/transferts_appel.h"
#include "commun/texte.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "moteur/moteur_sip.h"
#include "moteur/refus_moteur.h"
#include "reglages/ecriture_listes.h"

namespace tarvenn::coeur {
namespace {

auto journal_coeur() {
    return journal("tarvenn_phone_lib::coeur");
}

asio::awaitable<void> envoyer_commande_moteur(std::optional<std::string> appel, moteur::CommandeMoteur cmd,
                                              moteur::ReceptionReponse reponse, std::shared_ptr<Coeur> c) {
    auto resultat = co_await reponse.attendre();
    if (const auto* attente = std::get_if<moteur::Attente>(&cmd)) {
        Effets suite;
        {
            auto e = etat_coeur(*c).verrouiller();
            suite = attente_repondue(e->appels, attente->appel,
                                     resultat ? std::nullopt : std::optional<std::string>(resultat.error()));
        }
        // A refusal is told by the call's own text, with the phase the wire keeps.
        if (resultat)
            executer_effets(*c, std::move(suite));
        else
            executer_effets_et_publier(*c, std::move(suite));
        co_return;
    }
    if (std::holds_alternative<moteur::AjouterCompte>(cmd) ||
        std::holds_alternative<moteur::RetirerCompte>(cmd))
        co_return;
    if (std::holds_alternative<moteur::Composer>(cmd)) {
        if (!resultat) {
            if (appel) {
                auto e = etat_coeur(*c).verrouiller();
                for (auto& a : e->appels.appels)
                    if (a.vue.id == *appel && !a.id_moteur) {
                        a.vue.phase = PhaseAppel::termine;
                        a.fin = c->maintenant();
                        break;
                    }
            }
            c->hote->diffuser_message(
                moteur::genre_refus(resultat.error()) == moteur::GenreRefus::serveur_son_absent
                    ? std::string(texte_appel_sans_serveur_son)
                    : "Appel impossible : " + resumer_erreur_moteur(resultat.error()));
            publier_etat(*c);
            co_return;
        }
        auto id = moteur::lire_appel_compose(*resultat);
        if (!id || !appel) co_return;
        Effets suite;
        {
            auto e = etat_coeur(*c).verrouiller();
            if (!appel_par_id_moteur(e->appels.appels, *id)) {
                if (auto* a = e->appels.par_id(*appel)) {
                    a->id_moteur = *id;
                    if (a->raccrocher_demande) suite.push_back(commande(moteur::Raccrocher{*id}));
                }
            }
        }
        executer_effets(*c, std::move(suite));
        co_return;
    }
    if (std::holds_alternative<moteur::Conference>(cmd)) {
        Effets suite;
        {
            auto e = etat_coeur(*c).verrouiller();
            suite = conclure_conference(e->appels, resultat.has_value());
        }
        if (!resultat)
            c->hote->diffuser_message("Conférence impossible : " + resumer_erreur_moteur(resultat.error()));
        executer_effets_et_publier(*c, std::move(suite));
        co_return;
    }
    if (!resultat && moteur::genre_refus(resultat.error()) == moteur::GenreRefus::appel_introuvable) {
        // A hang-up of a call the engine no longer has: the call is over, whatever the engine failed to
        // report of its end; it ends here, with its history line, as if the engine had said so.
        std::optional<std::string> fini;
        if (const auto* r = std::get_if<moteur::Raccrocher>(&cmd)) fini = r->appel;
        if (const auto* r = std::get_if<moteur::RefuserOccupe>(&cmd)) fini = r->appel;
        if (const auto* r = std::get_if<moteur::RaccrocherRemplace>(&cmd)) fini = r->appel;
        // The caller gave up as the user answered: the call ends as its caller ended it.
        if (const auto* r = std::get_if<moteur::Accepter>(&cmd)) fini = r->appel;
        if (fini) {
            recevoir_evenement_appel(*c, moteur::AppelTermine{*fini, resultat.error()});
            co_return;
        }
    }
    if (!resultat) {
        // The engine cannot start its attended transfer: the hold-and-dial form starts now, not after the
        // supervision's wait, and the user sees the consultation rather than the engine's refusal.
        if (auto* debut = std::get_if<moteur::DebuterTransfertAssiste>(&cmd)) {
            std::optional<Effets> suite;
            {
                auto e = etat_coeur(*c).verrouiller();
                if (auto* a = appel_par_id_moteur(e->appels.appels, debut->appel))
                    suite = consulter_sans_le_moteur(e->appels, *a);
            }
            if (suite) {
                executer_effets_et_publier(*c, std::move(*suite));
                co_return;
            }
        }
        // An answer that did not take: the call rings on, to be answered again, and the calls held for it
        // come back.
        bool relache = false;
        Effets reprises;
        std::string texte = "Action refusée par le moteur SIP : " + resumer_erreur_moteur(resultat.error());
        if (const auto* r = std::get_if<moteur::Accepter>(&cmd)) {
            auto e = etat_coeur(*c).verrouiller();
            if (auto* a = appel_par_id_moteur(e->appels.appels, r->appel)) {
                if (moteur::genre_refus(resultat.error()) == moteur::GenreRefus::serveur_son_absent)
                    texte = texte_reponse_sans_serveur_son(*a);
                if (a->vue.decrocher_demande) {
                    a->vue.decrocher_demande = false;
                    relache = true;
                    reprises = reprendre_tenus_pour(e->appels, *a);
                }
            }
        }
        c->hote->diffuser_message(texte);
        if (relache) executer_effets_et_publier(*c, std::move(reprises));
    }
}

struct Executeur {
    Coeur& c;
    const std::optional<std::string>& appel;

    void operator()(effets::CommandeMoteur& e) {
        auto m = moteur_demarre(c);
        if (!m) {
            c.hote->diffuser_message(m.error());
            if (std::holds_alternative<moteur::Conference>(e.commande)) {
                Effets suite;
                {
                    auto etat = etat_coeur(c).verrouiller();
                    suite = conclure_conference(etat->appels, false);
                }
                executer_effets(c, std::move(suite));
            }
            return;
        }
        auto reponse = (*m)->envoyer_commande(e.commande);
        if (!c.runtime) return;
        c.runtime->lancer(
            envoyer_commande_moteur(appel, std::move(e.commande), std::move(reponse), c.shared_from_this()));
    }

    void operator()(effets::EvenementDorsaline& e) {
        c.modules.diffuser(c, evenements::EvenementCabinet{std::move(e.id_appel), std::move(e.id_evenement),
                                                           std::move(e.corps), std::move(e.type_evenement)});
    }

    void operator()(effets::Identification& e) {
        if (auto config = config_identification(c)) {
            if (auto numero = normaliser_numero(e.numero, config->indicatif)) {
                std::optional<std::string> nom;
                {
                    auto cache = c.cache_noms.verrouiller();
                    nom = c.services->nom_en_cache(*cache, *numero);
                }
                {
                    auto etat = etat_coeur(c).verrouiller();
                    marquer_identification(etat->appels.appels, e.id_appel, EtatIdentification::en_cours);
                    if (auto* a = etat->appels.par_id(e.id_appel); a && nom && !a->vue.nom) {
                        a->vue.nom = nom;
                        a->vue.source_nom = SourceNom::dorsaline;
                    }
                }
                c.services->identifier_appelant(c, e.id_appel, *numero, config->adresse, config->cle);
            }
        }
        auto relais = c.ports().relais();
        if (!relais) return;
        std::string indicatif;
        {
            auto etat = etat_coeur(c).verrouiller();
            indicatif = etat->reglages.indicatif;
        }
        c.services->identifier_par_relais(relais, c, e.id_appel, e.numero, indicatif);
    }

    void operator()(effets::AppelEntrant& e) {
        bool notifications = false;
        {
            auto etat = etat_coeur(c).verrouiller();
            notifications = etat->reglages.notifications;
        }
        c.hote->montrer_application();
        if (notifications && c.runtime)
            c.runtime->lancer(notifier_appel_entrant(e.id_appel, e.nom, e.numero, c.shared_from_this()));
    }

    void operator()(effets::Historique& e) {
        coffre::EcrivainDiffere::Depart sauvegarde;
        // The line's names come from the name cache, taken alone, before the state's lock.
        const auto indicatif = etat_coeur(c).verrouiller()->reglages.indicatif;
        {
            auto cache = c.cache_noms.verrouiller();
            c.services->completer_noms_historique(e.ligne, *cache, indicatif);
        }
        {
            auto etat = etat_coeur(c).verrouiller();
            if (etat->notes_ecrites.erase(e.ligne.id) > 0) e.ligne.note = true;
            // The oldest line goes first, so that a full history takes the new one without growing its
            // storage.
            auto& lignes = etat->historique.modifier();
            while (lignes.size() >= historique_max)
                lignes.pop_back();
            lignes.push_front(std::move(e.ligne));
            ++etat->revision_historique;
            sauvegarde = ecrire_historique_differe(c, *etat);
        }
        // The writer is woken once the lock is free: it would otherwise preempt the lock's holder.
        sauvegarde.lancer();
    }

    void operator()(effets::FinaliserEnregistrement& e) {
        if (!c.runtime) return;
        e.generation_effacement = c.ports().generation_effacement();
        asio::post(c.runtime->pool_bloquant(), [coeur = c.shared_from_this(), charge = std::move(e)] {
            try {
                coeur->services->finaliser_enregistrement(*coeur, charge);
            } catch (...) {
                journal_coeur()->warn("finalisation d'enregistrement interrompue");
            }
        });
    }

    void operator()(effets::Messagerie& e) {
        auto etat = etat_coeur(c).verrouiller();
        etat->messagerie_nouveaux = e.nouveaux;
        etat->messagerie_disponible = true;
    }

    void operator()(effets::Message& e) { c.hote->diffuser_message(e.texte); }

    void operator()(effets::Notification& e) {
        c.hote->montrer_application();
        bool notifications = false;
        {
            auto etat = etat_coeur(c).verrouiller();
            notifications = etat->reglages.notifications;
        }
        if (notifications) c.hote->afficher_notification(e.titre, e.texte);
    }

    void operator()(effets::SonnerieRattachee&) {
        journal_coeur()->info(
            "sonnerie relancée par le standard sur la nouvelle inscription, rattachée à l'appel affiché");
        auto etat = etat_coeur(c).verrouiller();
        etat->sonnerie_relance_attendue = false;
    }
};

}  // namespace

void executer_effets(Coeur& c, Effets effets, const std::optional<std::string>& appel) {
    Executeur executeur{c, appel};
    for (auto& e : effets)
        std::visit(executeur, e);
}

void executer_effets_et_publier(Coeur& c, Effets effets, const std::optional<std::string>& appel) {
    executer_effets(c, std::move(effets), appel);
    publier_etat(c);
}

namespace {

// A locked keyring is asked again at most this often, however many publications come in between.
constexpr uint64_t intervalle_relecture_turn_ms = 30'000;

// While the vault has not said whether it holds the TURN password, asks it again on the blocking pool (one
// read at a time: the first at once, then at most one every 30 s) and publishes once it answers that it does.
void relire_turn_executeur(Coeur& c) {
    if (!c.coffre || !c.runtime) return;
    if (etat_coeur(c).verrouiller()->turn_mot_de_passe_present) return;
    const auto maintenant = c.horloge->maintenant_monotone_ms();
    {
        auto r = c.relecture_turn.verrouiller();
        if (r->en_cours) return;
        if (r->derniere && maintenant && *maintenant >= *r->derniere &&
            *maintenant - *r->derniere < intervalle_relecture_turn_ms)
            return;
        r->en_cours = true;
        r->derniere = maintenant;
    }
    asio::post(c.runtime->pool_bloquant(), [coeur = c.shared_from_this()] {
        auto lu = coeur->coffre->charger_secret("turn-mot-de-passe");
        bool present = false;
        if (lu) {
            auto e = etat_coeur(*coeur).verrouiller();
            if (!e->turn_mot_de_passe_present) e->turn_mot_de_passe_present = lu->has_value();
            present = *e->turn_mot_de_passe_present;
        }
        coeur->relecture_turn.verrouiller()->en_cours = false;
        if (present) publier_etat(*coeur);
    });
}

}  // namespace

void suivre_instantanes_coeur(Coeur& c) {
    c.modules.suivre<evenements::InstantaneConstruit>(
        [](Coeur& c, const evenements::InstantaneConstruit&) { relire_turn_executeur(c); });
}

void publier_etat(Coeur& c) {
    // Whatever changed the calls shows here first: the file that outlives a crash follows it before the
    // window does.
    noter_appels_ouverts(c);
    uint64_t rang = 0;
    auto instantane = construire_etat(c, &rang);
    {
        auto ecriture = c.ecriture_etat.verrouiller();
        if (auto texte = ecriture->ecrire_si_change(instantane)) c.hote->diffuser_etat(instantane, *texte);
    }
    c.modules.diffuser(c, evenements::InstantaneConstruit{instantane, rang});
}

}  // namespace tarvenn::coeur
