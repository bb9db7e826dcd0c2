// The SIP-flow probe steps of call supervision.
#include "suivi/flux_sip.h"

#include "execution/runtime.h"
#include "journal.h"
#include "supervision/inscription.h"

namespace tarvenn::suivi {
namespace {

// Chosen under the state lock, carried out once it is released.
enum class Suite { rien, sonder, reinscrire };

void remettre_au_repos(coeur::EtatCoeur& e) {
    e.sonde_flux_envoyee.reset();
    e.derniere_verification_flux.reset();
    e.relances_flux = 0;
}

}  // namespace

// One step of the probe cycle; what it must remember between calls lives in the core state. It
// decides under the lock, then sends a probe or launches a re-registration outside it.
void surveiller_flux_etape(coeur::Coeur& c) {
    const auto maintenant = c.horloge->maintenant_monotone_ms();
    if (!maintenant) return;
    const uint64_t n = *maintenant;
    // Whole seconds, rounded down; an instant later than n counts as age 0 instead of wrapping
    // around.
    auto age_s = [n](uint64_t instant) { return instant > n ? 0 : (n - instant) / 1000; };

    Suite suite = Suite::rien;
    std::string raison;
    std::shared_ptr<moteur::MoteurSip> moteur;
    std::string aor;
    {
        auto e = c.etat.verrouiller();
        const auto sonnent = supervision::ids_appels_sonnant_standard(e->appels).size();
        bool demande = false;
        // A request holds for 15 seconds, then is dropped.
        if (e->sonde_flux_demandee && age_s(*e->sonde_flux_demandee) < 15)
            demande = true;
        else
            e->sonde_flux_demandee.reset();
        if (!e->moteur || !e->aor_standard || e->transport_standard == moteur::TransportStandard::udp) {
            remettre_au_repos(*e);
            return;
        }
        const bool repos = sonnent == 0 && !demande;
        if (repos) {
            if (!e->standard.configure) {
                remettre_au_repos(*e);
                return;
            }
            e->relances_flux = 0;
            // An open call suspends idle probing and restarts the interval from nothing.
            if (supervision::appel_ouvert_existe(e->appels, c.maintenant())) {
                e->sonde_flux_envoyee.reset();
                e->derniere_verification_flux.reset();
                return;
            }
            if (!e->sonde_flux_envoyee) {
                if (!e->derniere_verification_flux) {
                    e->derniere_verification_flux = n;
                    return;
                }
                // Ages are rounded down, so the idle probe waits for 30000 ms: at 29999 ms the age
                // is still 29.
                if (age_s(*e->derniere_verification_flux) <= 29) return;
            }
        }
        // The probe step.
        const int z = e->moteur->etat_sonde_reseau();
        const bool en_attente = e->sonde_flux_envoyee.has_value();
        // A pending probe that reads 1 gets 2500 ms; after that, or at once for a reading other
        // than 1 and 2, it is handled as unanswered.
        if (en_attente && z == 1 && n - std::min(n, *e->sonde_flux_envoyee) < 2500) return;
        e->derniere_verification_flux = n;
        if (en_attente && z == 2) {
            e->relance_flux_au_repos = false;
            e->sonde_flux_demandee.reset();
            if (sonnent == 0) {
                e->sonde_flux_envoyee.reset();
                return;
            }
            suite = Suite::sonder;
        } else if (!en_attente) {
            suite = Suite::sonder;
        } else if (repos) {
            // When idle, a single re-registration is made until a probe reads 2, which clears this
            // mark.
            if (e->relance_flux_au_repos) {
                e->sonde_flux_envoyee.reset();
                return;
            }
            e->relance_flux_au_repos = true;
            suite = Suite::reinscrire;
        } else {
            // While ringing or on request, two re-registrations at most; the count returns to zero
            // at idle or when there is nothing to probe.
            if (e->relances_flux >= 2) {
                e->sonde_flux_envoyee.reset();
                return;
            }
            ++e->relances_flux;
            suite = Suite::reinscrire;
        }
        // Set before the lock is released, for a re-registration too, so that the next step sees
        // one under way.
        e->sonde_flux_envoyee = n;
        raison = sonnent > 0 ? "pendant la sonnerie"
                 : !demande  ? "au repos"
                             : "après un appel qui n'a pas sonné";
        moteur = e->moteur;
        aor = *e->aor_standard;
    }
    if (suite == Suite::reinscrire) {
        if (c.runtime) c.runtime->lancer(surveiller_flux_sip(c.shared_from_this(), raison, moteur));
        return;
    }
    // Keeps what precedes the first ';' ("a;b" gives "a"), or the whole text when there is none.
    const auto court = aor.substr(0, aor.find(';'));
    // A probe that could not be sent is not left pending, or later steps would take it for an
    // unanswered one.
    if (!moteur->sonder_flux_sip(court, aor)) c.etat.verrouiller()->sonde_flux_envoyee.reset();
}

// Parameters are taken by value: the coroutine can outlive the step that launched it. Clearing the
// pending probe at the end, whatever the engine answered, lets a later step probe again.
asio::awaitable<void> surveiller_flux_sip(coeur::CoeurPartage c, std::string raison,
                                          std::shared_ptr<moteur::MoteurSip> moteur) {
    journal("tarvenn_phone_lib::suivi")
        ->info("flux SIP sans réponse {} : réinscription sur des connexions neuves{}", raison, "");
    (void)moteur->reinscrire_connexions_neuves(std::nullopt);
    c->etat.verrouiller()->sonde_flux_envoyee.reset();
    co_return;
}

}  // namespace tarvenn::suivi
