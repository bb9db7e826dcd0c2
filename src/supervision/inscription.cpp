// Registration supervision and the hand-over of call events to the core.
#include "supervision/inscription.h"

#include <fmt/format.h>

#include "coeur/construction_etat.h"
#include "coeur/evenements_appel.h"
#include "coeur/numero.h"
#include "coeur/operations_coeur.h"
#include "commun/texte.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "moteur/echec_inscription.h"
#include "supervision/acces_supervision.h"
#include "supervision/comptes.h"
#include "supervision/confiance_tls.h"
#include "supervision/etat_supervision.h"
#include "supervision/inscription_standard.h"
#include "supervision/module_supervision.h"
#include "supervision/services_supervision.h"

namespace tarvenn::supervision {

namespace {

using coeur::EtatInscription;

auto journal_inscription() {
    return journal("tarvenn_phone_lib::supervision::inscription");
}

// A renewal in progress keeps a registered account shown as registered, which stops the view from
// flickering at each refresh. Success is tested first; an event that is neither successful nor in
// progress is a failure.
EtatInscription nouvel_etat(EtatInscription avant, const moteur::Inscription& i) {
    if (i.reussie) return EtatInscription::inscrit;
    if (i.en_cours)
        return avant == EtatInscription::inscrit ? EtatInscription::inscrit : EtatInscription::inscription;
    return EtatInscription::echec;
}

// A missing mark, or one later than `maintenant`, counts as old enough, so a reaction is not
// blocked by it. Seconds are whole: with a mark at 5000 and a limit of 60, 64 999 gives 59 and is
// refused, 65 000 is accepted.
bool age_atteint(const std::optional<uint64_t>& dernier, uint64_t maintenant, uint64_t secondes) {
    return !dernier || maintenant < *dernier || (maintenant - *dernier) / 1000 >= secondes;
}

// Updates the outside account's view in a scope of its own, so the lock is released before the
// settings are read and the state is published. The settings are sent on every success, renewals
// included; a blank forwarding or an inactive pause sends no command.
void inscription_exterieure(const coeur::CoeurPartage& c, const moteur::Inscription& i) {
    {
        auto vues = vues_compte_sip(*c).verrouiller();
        vues->inscription.etat = nouvel_etat(vues->inscription.etat, i);
        if (i.reussie || !i.detail)
            vues->inscription.detail.reset();
        else
            vues->inscription.detail = texte_echec_inscription(*i.detail, "Centrex", "domaine");
    }
    coeur::Effets effets;
    if (i.reussie) {
        // The call forwarding and the pause of the settings go to the account just registered.
        const auto reglages = coeur::copie_reglages(*c);
        const std::string renvoi(commun::rogner(reglages.renvoi));
        if (!renvoi.empty()) effets.push_back(coeur::commande(moteur::Renvoi{renvoi}));
        if (reglages.ne_pas_deranger) effets.push_back(coeur::commande(moteur::NePasDeranger{true}));
    }
    coeur::publier_etat(*c);
    if (!effets.empty()) coeur::executer_effets(*c, std::move(effets));
}

// Works in three stages: the supervision record decides between a UDP fallback and a reaction, the
// switch view is published, then follow-up tasks are launched. The record's lock is released
// before the view is touched, so neither lock is held while waiting for the other.
void inscription_standard(const coeur::CoeurPartage& c, const moteur::Inscription& i) {
    const bool echec = !i.reussie && !i.en_cours;
    const auto lu = moteur::lire_echec_inscription(i.detail);
    // Read before locking: the vault is never called under the state lock.
    const auto compte = echec ? charger_compte_standard(*c->coffre) : std::nullopt;
    const auto maintenant = c->horloge->maintenant_monotone_ms().value_or(0);
    std::shared_ptr<moteur::MoteurSip> engin = coeur::moteur_courant(*c);
    // The fallback and the reactions are decided on the supervision's record, then shown in the switch view.
    moteur::TransportStandard transport;
    std::optional<CompteEnregistre> repli;
    std::optional<std::string> precedente;
    std::optional<int> reaction;
    {
        auto s = etat_supervision(*c).verrouiller();
        transport = s->transport_standard;
        // Falls back to UDP just for a transient failure over TCP that has not yet worked in this
        // state; after one TCP success, the same failure is shown as an ordinary one. An adopted
        // encryption block forbids the fallback, which would register in clear.
        if (transport == moteur::TransportStandard::tcp && echec && !s->tcp_reussi && lu.passager &&
            !chiffrement_adopte_standard(*s) && engin && compte) {
            // Copied before `retenir_compte_standard` works on the same record, because the
            // re-registration needs the address used until now.
            precedente = s->aor_standard;
            repli = compte_enregistre(*compte, moteur::TransportStandard::udp);
            retenir_compte_standard(*s, *repli);
        } else {
            if (transport == moteur::TransportStandard::tcp && i.reussie) s->tcp_reussi = true;
            if (echec) {
                // Over TLS, a transient failure triggers a directory reload at most once every 60
                // s. A refusal triggers none, and no path here leaves TLS for a clear transport.
                if (transport == moteur::TransportStandard::tls) {
                    if (lu.passager && age_atteint(s->derniere_relecture_tls, maintenant, 60)) {
                        s->derniere_relecture_tls = maintenant;
                        reaction = 0;
                    }
                } else {
                    // A forbidden registration in clear may mean that the switch requires
                    // encryption, so the directory is read again, at most every 30 s. With a block
                    // already adopted for this host, there is no such reaction.
                    if (lu.genre == moteur::GenreEchecInscription::interdit &&
                        !chiffrement_adopte_standard(*s) &&
                        age_atteint(s->derniere_reaction_403, maintenant, 30)) {
                        s->derniere_reaction_403 = maintenant;
                        reaction = 1;
                    }
                }
            }
        }
    }
    // The return skips the failure text and the reactions: the view shows a registration in
    // progress while UDP is tried.
    if (repli) {
        coeur::noter_compte_standard(*c, repli->aor);
        coeur::modifier_et_publier(*c, vue_standard(*c), [&](coeur::VueStandard& vue) {
            vue.etat = EtatInscription::inscription;
            vue.detail = texte_repli_udp;
        });
        journal_inscription()->warn("standard : pas de réponse en TCP, repli sur UDP");
        c->runtime->lancer(reinscrire_standard(c, std::move(precedente), std::move(engin)));
        return;
    }
    // The lambda's result tells a fresh registration from a renewal. Going from `inscription` to
    // success gives true; a renewal, whose state stayed `inscrit` throughout, gives false.
    const bool juste_inscrit = coeur::modifier_et_publier(*c, vue_standard(*c), [&](coeur::VueStandard& vue) {
        const auto avant = vue.etat;
        vue.etat = nouvel_etat(avant, i);
        if (i.reussie)
            vue.detail.reset();
        else
            vue.detail = texte_echec_standard(i.detail, transport);
        return i.reussie && avant != EtatInscription::inscrit;
    });
    // Reaction 1 passes `apres_refus` as true, reaction 0 as false. Launched after the view is
    // published, so a message set by the task is not overwritten by this event's text.
    if (reaction) c->runtime->lancer(adopter_chiffrement_exige(c, *reaction == 1));
    if (!i.reussie) return;
    auto services = services_de(*c);
    services->appliquer_confort(c, juste_inscrit);
    services->synchroniser_presence(c, juste_inscrit);
    // A fresh registration reloads the directory without asking; for a renewal,
    // `relecture_annuaire_permise` decides.
    if (juste_inscrit || services->relecture_annuaire_permise(*c, 600)) {
        // The lambda captures nothing on purpose: parameters are copied into the coroutine frame,
        // whereas captures would be lost with the lambda object when this block ends, before the
        // task finishes.
        auto tache = [](coeur::CoeurPartage c,
                        std::shared_ptr<ServicesSupervision> s) -> asio::awaitable<void> {
            (void)co_await s->relire_annuaire_standard(c);
        };
        c->runtime->lancer(tache(c, services));
    }
}

// The tests here serve the log alone; whichever matches, the event goes on to the core unchanged.
void evenement_appel(const coeur::CoeurPartage& c, const moteur::EvenementMoteur& evenement) {
    if (const auto* r = std::get_if<moteur::AppelRecuRemplacant>(&evenement)) {
        journal_inscription()->info("relance d'une sonnerie par le standard ({} Call-ID remplacé(s))",
                                    r->remplace.size());
    } else if (const auto* r = std::get_if<moteur::AppelRecuSurCompte>(&evenement)) {
        bool standard = false;
        {
            auto s = etat_supervision(*c).verrouiller();
            standard = est_compte_standard(*s, r->compte);
        }
        journal_inscription()->info("appel entrant sur le {} ({})", standard ? "standard" : "compte SIP",
                                    r->compte.find("sip:p-") != std::string::npos ? "poste" : "extérieur");
    }
    if (const auto* t = std::get_if<moteur::AppelTermine>(&evenement))
        journal_inscription()->info("appel fermé : {}", t->detail.value_or("sans raison"));
    // The probe mark, the presence boards and the transfer note follow from the core's call events.
    coeur::recevoir_evenement_appel(*c, evenement);
}

}  // namespace

// Registration events stop here, whereas an engine stop updates the views and still reaches the
// core with the other events. A registration without an account, or for an account other than the
// switch's, is credited to the outside account.
void traiter_evenement_moteur(const coeur::CoeurPartage& c, moteur::EvenementMoteur evenement) {
    if (const auto* i = std::get_if<moteur::Inscription>(&evenement)) {
        bool standard = false;
        if (i->compte) {
            // This lock must end with its block: `inscription_standard` takes the same one again.
            auto s = etat_supervision(*c).verrouiller();
            standard = est_compte_standard(*s, *i->compte);
        }
        if (standard)
            inscription_standard(c, *i);
        else
            inscription_exterieure(c, *i);
        return;
    }
    // Just the configured accounts are marked, so an unused account does not show an engine error.
    // The two views are locked in turn, and both locks are released before the event reaches the
    // core.
    if (std::holds_alternative<moteur::MoteurArrete>(evenement)) {
        {
            auto vues = vues_compte_sip(*c).verrouiller();
            if (vues->compte.configure) {
                vues->inscription.etat = EtatInscription::moteur_absent;
                vues->inscription.detail = texte_moteur_arrete_redemarrage;
            }
        }
        auto vue = vue_standard(*c).verrouiller();
        if (vue->configure) {
            vue->etat = EtatInscription::moteur_absent;
            vue->detail = texte_moteur_arrete_redemarrage;
        }
    }
    evenement_appel(c, evenement);
}

// Forbidden and refused credentials share one text. `genre` and `champ` fill the sentences:
// "standard" and "adresse du serveur" without an answer give "Le standard ne répond pas (réseau,
// pare-feu ou adresse du serveur)." Causes without a text of their own reach the general refusal
// at the end.
std::string texte_echec_inscription(std::string_view detail, std::string_view genre, std::string_view champ) {
    switch (moteur::lire_echec_inscription(detail).genre) {
        case moteur::GenreEchecInscription::hors_reseau:
            return std::string(texte_hors_reseau);
        case moteur::GenreEchecInscription::interdit:
        case moteur::GenreEchecInscription::identifiants_refuses:
            return fmt::format("Identifiants refusés par le {} (utilisateur ou mot de passe).", genre);
        case moteur::GenreEchecInscription::sans_reponse:
            return fmt::format("Le {} ne répond pas (réseau, pare-feu ou {}).", genre, champ);
        case moteur::GenreEchecInscription::adresse_introuvable:
            return genre == "Centrex" ? std::string("Domaine SIP introuvable.")
                                      : fmt::format("Adresse du {} introuvable.", genre);
        case moteur::GenreEchecInscription::autre:
            break;
    }
    return fmt::format("Inscription refusée par le {}.", genre);
}

// Without a detail there is no text, which also clears the old one in the switch view. Otherwise
// the common text is the base, and the transport changes it where it tells more about the cause.
std::optional<std::string> texte_echec_standard(const std::optional<std::string>& detail,
                                                moteur::TransportStandard transport) {
    if (!detail) return std::nullopt;
    std::string base = texte_echec_inscription(*detail, "standard", "adresse du serveur");
    const auto lu = moteur::lire_echec_inscription(detail);
    // No network here: nothing was learnt of the switch, over any transport.
    if (lu.genre == moteur::GenreEchecInscription::hors_reseau) return base;
    const bool passager = lu.passager;
    switch (transport) {
        case moteur::TransportStandard::tls:
            if (passager)
                return "Connexion chiffrée au standard impossible (réseau, ou configuration du standard "
                       "changée). "
                       "La configuration est relue et l'inscription réessayée ; les appels ne passent jamais "
                       "sans chiffrement.";
            return base;
        case moteur::TransportStandard::udp:
            if (passager)
                return "Le standard ne répond ni en TCP ni en UDP (réseau, pare-feu ou adresse du serveur).";
            return base;
        // A failure that is not transient means the switch answered, so the text rules out the
        // network; a transient one keeps the base text alone.
        case moteur::TransportStandard::tcp:
            if (passager) return base;
            return base + " Le standard est joignable en TCP mais refuse l'inscription.";
    }
    return base;
}

// False while no switch address is recorded, so events then count as the outside account's.
bool est_compte_standard(const EtatSupervision& etat, std::string_view compte) {
    return etat.aor_standard && coeur::meme_aor(compte, *etat.aor_standard);
}

// Looks for the host of the recorded address among the adopted blocks; no address or no readable
// host gives false. It takes no lock itself: the caller holds the supervision's lock during the
// call.
bool chiffrement_adopte_standard(const EtatSupervision& etat) {
    if (!etat.aor_standard) return false;
    auto hote = coeur::domaine_uri(*etat.aor_standard);
    return hote && trouver_fiche_serveur(etat.blocs_adoptes, *hote) != nullptr;
}

// A call without an engine id is left out, so the flow probe, which uses the size of this list,
// does not count it as ringing.
std::vector<std::string> ids_appels_sonnant_standard(const coeur::TableAppels& table) {
    std::vector<std::string> ids;
    for (const auto& a : table.appels)
        if (a.ouvert() && a.vue.via_standard && a.vue.sens == coeur::Sens::entrant &&
            a.vue.phase == coeur::PhaseAppel::sonne && a.id_moteur)
            ids.push_back(*a.id_moteur);
    return ids;
}

// Looks at the calls of both accounts, not just the switch's. A call that has ended but is still
// visible does not count as open.
bool appel_ouvert_existe(const coeur::TableAppels& table, int64_t maintenant_ms) {
    for (const auto& v : coeur::vues_appels(table.appels, maintenant_ms))
        if (v.phase != coeur::PhaseAppel::termine) return true;
    return false;
}

}  // namespace tarvenn::supervision
