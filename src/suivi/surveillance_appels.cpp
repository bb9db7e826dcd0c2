// The one-second supervision of the calls.
#include "suivi/surveillance_appels.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>

#include "coeur/appels_ouverts.h"
#include "coeur/construction_etat.h"
#include "coeur/evenements_appel.h"
#include "coeur/historique_noms.h"
#include "coeur/numero.h"
#include "coeur/operations_coeur.h"
#include "coeur/placement_appel.h"
#include "coeur/transferts_appel.h"
#include "commun/temps.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "moteur/moteur_sip.h"
#include "suivi/mesures_appel.h"
#include "supervision/etat_supervision.h"
#include "supervision/flux_sip.h"
#include "supervision/module_supervision.h"

namespace tarvenn::suivi {
namespace {

using coeur::Effets;
using coeur::PhaseAppel;

auto journal_suivi() {
    return journal("tarvenn_phone_lib::suivi");
}

// Appends in order, so effects run in the sequence in which they were decided.
void ajouter(Effets& vers, Effets depuis) {
    for (auto& e : depuis)
        vers.push_back(std::move(e));
}

// Statistics requests for the established calls, then the silence rule.
void statistiques_et_silence(coeur::Coeur& c) {
    // The ids are copied out first, so the commands are sent outside the access to the call table.
    const auto ids = coeur::lire_appels(c, [](const coeur::TableAppels& t) {
        std::vector<std::string> ids;
        for (const auto& a : t.appels)
            if (a.ouvert() && a.vue.phase == PhaseAppel::en_cours && a.id_moteur) ids.push_back(*a.id_moteur);
        return ids;
    });
    const auto moteur = coeur::moteur_courant(c);
    // Without an engine the silence rule is skipped too, not only the requests.
    if (!moteur) return;
    for (auto& id : ids) {
        auto reponse = moteur->envoyer_commande(moteur::DiagnosticAudio{id});
        // The reply is awaited in a task of its own. The silence rule below therefore normally
        // judges on the readings of earlier rounds, not on the one just requested.
        if (c.runtime)
            c.runtime->lancer(relever_mesures_appels(std::move(reponse), c.shared_from_this(), id));
    }
    Effets effets;
    coeur::modifier_appels(c, [&](coeur::TableAppels& t) {
        const auto n = c.maintenant();
        for (auto& a : t.appels) {
            if (!a.ouvert() || !a.decroche()) continue;
            // No voice is expected outside an established conversation or while the other side
            // holds the call, so the count is kept at now and starts from zero on resuming.
            if (a.vue.phase != PhaseAppel::en_cours || a.vue.attente_distante) {
                a.silence_depuis = n;
                continue;
            }
            if (!a.silence_depuis) a.silence_depuis = n;
            // Silence is only believed with a recent reading; otherwise the statistics may be what
            // is missing. The division drops the fraction: a reading 10,999 ms old is accepted,
            // one of 11,000 ms is not. `coupure_signalee` keeps the message and the hang-up from
            // being repeated every round.
            if (!a.releve_rtp || !a.dernier_releve_rtp || (n - *a.dernier_releve_rtp) / 1000 > 10 ||
                a.coupure_signalee)
                continue;
            if ((n - *a.silence_depuis) / 1000 < silence_max_s) continue;
            a.coupure_signalee = true;
            effets.push_back(coeur::effets::Message{
                fmt::format("Appel avec {} terminé : plus aucune voix reçue depuis {} s (connexion perdue).",
                            coeur::nom_ou_votre_correspondant(a), silence_max_s)});
            // Only the hang-up command is issued here; this rule does not mark the call as ended
            // in the table.
            if (a.id_moteur) effets.push_back(coeur::commande(moteur::Raccrocher{*a.id_moteur}));
        }
    });
    if (effets.empty()) return;
    journal_suivi()->info("appel sans voix depuis {} s : terminé", silence_max_s);
    coeur::executer_effets_et_publier(c, std::move(effets));
}

// What the program did not see while it was not running is not silence: every answered call's count starts
// again at `n`.
void reprendre_compte_silence(coeur::Coeur& c, std::int64_t n) {
    coeur::modifier_appels(c, [n](coeur::TableAppels& t) {
        for (auto& a : t.appels)
            if (a.ouvert() && a.decroche()) a.silence_depuis = n;
    });
}

void fin_ne_pas_deranger(coeur::Coeur& c, const LiensSuivi& liens) {
    const auto reglages = coeur::copie_reglages(c);
    const bool actif = reglages.ne_pas_deranger;
    const auto& jusqua = reglages.ne_pas_deranger_jusqua;
    // A pause without a deadline is never ended from here; a deadline equal to the present moment
    // counts as reached.
    if (!actif || !jusqua || *jusqua > commun::instant_depuis_ms(c.maintenant())) return;
    journal_suivi()->info("ne pas déranger : fin de la pause");
    if (liens.finir_ne_pas_deranger) liens.finir_ne_pas_deranger(c.shared_from_this());
}

// Held-back closes, recordings, unstarted attended transfers and the removal of ended calls.
Effets decisions_sur_les_appels(coeur::TableAppels& t, std::int64_t n) {
    Effets effets;
    for (std::size_t i = 0; i < t.appels.size(); ++i) {
        auto& a = t.appels[i];
        // A close is held back for `delai_fermeture_ms`; a call that has ended meanwhile is left
        // alone.
        if (a.fermeture_differee && a.ouvert() && n - a.fermeture_differee->instant >= delai_fermeture_ms) {
            // The reason is taken out and the mark cleared before `terminer_appel`, which receives
            // the whole table; `a` is not used after that call.
            auto raison = std::move(a.fermeture_differee->raison);
            a.fermeture_differee.reset();
            ajouter(effets, coeur::terminer_appel(t, i, std::move(raison), n));
        }
    }
    for (std::size_t i = 0; i < t.appels.size(); ++i)
        ajouter(effets, coeur::verifier_fin_enregistrement(t, i, n));
    for (auto& a : t.appels) {
        if (!a.transfert_assiste || n - a.transfert_assiste->debut_consultation < delai_fermeture_ms)
            continue;
        // Only a consultation that has lasted the full delay gets here; an empty result means
        // there is nothing to do.
        if (auto suite = coeur::consulter_sans_le_moteur(t, a)) ajouter(effets, std::move(*suite));
    }
    // Removal comes last because the loops above work by index. An ended call stays for
    // `retrait_appel_s` seconds, and longer while it has files whose recording is not finalised,
    // so that the recording does not lose its call.
    std::erase_if(t.appels, [n](const coeur::Appel& a) {
        return a.fin && (n - *a.fin) / 1000 >= retrait_appel_s &&
               (a.enregistrement_finalise || a.fichiers.empty());
    });
    return effets;
}

}  // namespace

void tic_surveillance(coeur::Coeur& c, const LiensSuivi& liens, std::uint64_t compteur) {
    // The counter is 1 on the first tick, so statistics start at the third tick and ringing files
    // at the sixtieth.
    if (compteur % 3 == 0) statistiques_et_silence(c);
    if (compteur % 60 == 0 && liens.rafraichir_sonneries) liens.rafraichir_sonneries(c);
    c.modules.diffuser(c, coeur::evenements::Seconde{});
    fin_ne_pas_deranger(c, liens);
    coeur::reessayer_historique(c);
    supervision::surveiller_flux_etape(c);

    // The decisions only collect effects while the table is being modified; they are executed
    // further down, once that access has ended.
    Effets effets = coeur::modifier_appels(
        c, [&](coeur::TableAppels& t) { return decisions_sur_les_appels(t, c.maintenant()); });
    coeur::noter_appels_ouverts(c);
    // While a call is open, the deferred restart is not even asked for, so the supervisor is not
    // started again from here in the middle of a conversation.
    if (coeur::appel_ouvert(c)) {
        coeur::executer_effets_et_publier(c, std::move(effets));
        return;
    }
    const bool redemarrer = supervision::prendre_redemarrage_differe(c);
    if (redemarrer && liens.lancer_superviseur) liens.lancer_superviseur(c.shared_from_this());
    // Ending or removing the last call can leave effects with no call open, so they must be run on
    // this path too.
    if (!effets.empty()) {
        coeur::executer_effets_et_publier(c, std::move(effets));
    }
}

asio::awaitable<void> surveiller_appels(coeur::CoeurPartage c, std::shared_ptr<const LiensSuivi> liens) {
    std::uint64_t compteur = 0;
    // When this tick is due on the monotonic clock, and both clocks at the previous tick.
    auto prochain = c->horloge->maintenant_monotone_ms();
    auto monotone_precedent = prochain;
    auto mur_precedent = c->maintenant();
    while (true) {
        ++compteur;
        const auto monotone = c->horloge->maintenant_monotone_ms();
        const auto mur = c->maintenant();
        std::int64_t ecart = 0;
        // Lateness against the planned time. The `min` gives 0 for an early tick, where the
        // unsigned subtraction would wrap.
        if (prochain && monotone) ecart = static_cast<std::int64_t>(*monotone - std::min(*monotone, *prochain));
        // Catches what the monotonic clock may not count, such as a suspended machine: if the wall
        // clock moved 61,000 ms and the monotonic one 1,000 ms, the gap is 60,000 ms. The larger
        // of the two gaps is kept.
        if (monotone_precedent && monotone)
            ecart = std::max(ecart, (mur - mur_precedent) - static_cast<std::int64_t>(*monotone - std::min(
                                                                *monotone, *monotone_precedent)));
        if (ecart >= interruption_ms) {
            journal_suivi()->info("surveillance des appels : {} ms sans tourner, silence recompté", ecart);
            // Must come before the tick, whose silence rule would otherwise count the interruption
            // as silence and could hang up a live call.
            reprendre_compte_silence(*c, mur);
            // The schedule restarts from now, so the ticks missed during the interruption are not
            // replayed.
            prochain = monotone;
        }
        monotone_precedent = monotone;
        mur_precedent = mur;
        // An exception costs the rest of this tick only; the loop goes on with the next one.
        try {
            tic_surveillance(*c, *liens, compteur);
        } catch (const std::exception& e) {
            journal_suivi()->warn("surveillance des appels : {}", e.what());
        }
        auto maintenant = c->horloge->maintenant_monotone_ms();
        std::chrono::milliseconds attente(1000);
        if (prochain && maintenant) {
            *prochain += 1000;
            // The next tick is planned from the due time, not from the end of the work, so delays
            // do not add up. Due at 10,000 and finished at 10,300, it waits 700 ms; finished at
            // 11,500, the wait is negative and the next tick runs at once.
            attente = std::chrono::milliseconds(static_cast<std::int64_t>(*prochain) -
                                                static_cast<std::int64_t>(*maintenant));
        } else {
            // Without a usable monotonic time the wait is a plain second, and the schedule starts
            // from whatever the clock gives now.
            prochain = maintenant;
        }
        if (attente.count() > 0 && co_await c->horloge->dormir(attente) == execution::FinAttente::annulee)
            co_return;
    }
}

}  // namespace tarvenn::suivi
