// The SIP-flow probe steps of call supervision.
#include "supervision/flux_sip.h"

#include "coeur/operations_coeur.h"
#include "execution/runtime.h"
#include "journal/journal.h"
#include "moteur/moteur_sip.h"
#include "supervision/acces_supervision.h"
#include "supervision/etat_supervision.h"
#include "supervision/inscription.h"
#include "supervision/module_supervision.h"

namespace tarvenn::supervision {
namespace {

// The action chosen under the marks' lock and carried out after its release. `rien` is just the
// starting value: a step that does not return early has set one of the other two.
enum class Suite { rien, sonder, reinscrire };

// Leaves `relance_au_repos` and `sonde_demandee` as they are; with `derniere_verification`
// cleared, the 30 s wait at rest starts again from the next idle step.
void remettre_au_repos(supervision::MarquesFlux& m) {
    m.sonde_envoyee.reset();
    m.derniere_verification.reset();
    m.relances = 0;
}

// What a probe step reads of the calls' and the supervision's states, copied under their locks.
struct VueFlux {
    std::size_t sonnent = 0;
    std::shared_ptr<moteur::MoteurSip> moteur;
    std::optional<std::string> aor;
    bool udp = false;
    bool configure = false;
    bool appel_ouvert = false;
};

// The locks are taken one after another, so the fields may date from slightly different instants.
// The shared pointer keeps the engine alive for the whole step, even if it is replaced meanwhile.
VueFlux lire_vue_flux(coeur::Coeur& c) {
    VueFlux vue;
    vue.configure = vue_standard(c).verrouiller()->configure;
    coeur::lire_appels(c, [&](const coeur::TableAppels& t) {
        vue.sonnent = ids_appels_sonnant_standard(t).size();
        vue.appel_ouvert = appel_ouvert_existe(t, c.maintenant());
    });
    vue.moteur = coeur::moteur_courant(c);
    auto s = etat_supervision(c).verrouiller();
    vue.aor = s->aor_standard;
    vue.udp = s->transport_standard == moteur::TransportStandard::udp;
    return vue;
}

}  // namespace

void surveiller_flux_etape(coeur::Coeur& c) {
    const auto maintenant = c.horloge->maintenant_monotone_ms();
    if (!maintenant) return;
    const uint64_t n = *maintenant;
    // An instant later than `n` counts as age 0, because the unsigned subtraction would wrap. Ages
    // round down: 14 999 ms gives 14.
    auto age_s = [n](uint64_t instant) { return instant > n ? 0 : (n - instant) / 1000; };

    const auto vue = lire_vue_flux(c);
    Suite suite = Suite::rien;
    std::string raison;
    {
        auto garde = marques_flux(c).verrouiller();
        auto& m = **garde;
        const auto sonnent = vue.sonnent;
        bool demande = false;
        // A requested probe stays valid for 15 s, then the request is dropped.
        if (m.sonde_demandee && age_s(*m.sonde_demandee) < 15)
            demande = true;
        else
            m.sonde_demandee.reset();
        if (!vue.moteur || !vue.aor || vue.udp) {
            remettre_au_repos(m);
            return;
        }
        const bool repos = sonnent == 0 && !demande;
        if (repos) {
            if (!vue.configure) {
                remettre_au_repos(m);
                return;
            }
            // Gives the next ringing its full allowance of two re-registrations.
            m.relances = 0;
            // An open call that is not ringing suspends probing; clearing both marks makes the 30
            // s wait start afresh once it ends.
            if (vue.appel_ouvert) {
                m.sonde_envoyee.reset();
                m.derniere_verification.reset();
                return;
            }
            // With no probe outstanding, the first idle step just sets the mark. Marked at 100 000
            // ms, the wait still holds at 129 999 (age 29) and ends at 130 000 (age 30).
            if (!m.sonde_envoyee) {
                if (!m.derniere_verification) {
                    m.derniere_verification = n;
                    return;
                }
                if (age_s(*m.derniere_verification) <= 29) return;
            }
        }
        // The probe step.
        const int z = vue.moteur->etat_sonde_reseau();
        const bool en_attente = m.sonde_envoyee.has_value();
        // State 1 gives an outstanding probe 2500 ms: sent at 10 000, it is left alone at 12 000
        // and treated as unanswered at 13 000. `std::min` prevents a wrap if the mark is later
        // than `n`.
        if (en_attente && z == 1 && n - std::min(n, *m.sonde_envoyee) < 2500) return;
        m.derniere_verification = n;
        // State 2 ends the request and allows a new re-registration at rest; while calls ring,
        // another probe follows at once. `relances` is kept, so the limit covers the whole
        // ringing.
        if (en_attente && z == 2) {
            m.relance_au_repos = false;
            m.sonde_demandee.reset();
            if (sonnent == 0) {
                m.sonde_envoyee.reset();
                return;
            }
            suite = Suite::sonder;
        } else if (!en_attente) {
            suite = Suite::sonder;
        } else if (repos) {
            // One re-registration at rest until a probe reaches state 2; further failures just
            // clear the mark, and the next probe comes 30 s later.
            if (m.relance_au_repos) {
                m.sonde_envoyee.reset();
                return;
            }
            m.relance_au_repos = true;
            suite = Suite::reinscrire;
        } else {
            if (m.relances >= 2) {
                m.sonde_envoyee.reset();
                return;
            }
            ++m.relances;
            suite = Suite::reinscrire;
        }
        // Set before acting, so the next step sees the action as outstanding; a refused send or
        // the end of the re-registration clears it.
        m.sonde_envoyee = n;
        raison = sonnent > 0 ? "pendant la sonnerie"
                 : !demande  ? "au repos"
                             : "après un appel qui n'a pas sonné";
    }
    if (suite == Suite::reinscrire) {
        if (c.runtime) c.runtime->lancer(surveiller_flux_sip(c.shared_from_this(), raison, vue.moteur));
        return;
    }
    const auto& aor = *vue.aor;
    // Cuts the parameters: "sip:100@hote;transport=tcp" gives "sip:100@hote". Without a semicolon,
    // `find` returns `npos` and the whole address is kept.
    const auto court = aor.substr(0, aor.find(';'));
    if (!vue.moteur->sonder_flux_sip(court, aor)) (*marques_flux(c).verrouiller())->sonde_envoyee.reset();
}

// Takes its arguments by value because the coroutine can outlive the step that launched it. The
// mark is cleared whatever the engine returned, so a later probe judges the new connections.
asio::awaitable<void> surveiller_flux_sip(coeur::CoeurPartage c, std::string raison,
                                          std::shared_ptr<moteur::MoteurSip> moteur) {
    journal("tarvenn_phone_lib::suivi")
        ->info("flux SIP sans réponse {} : réinscription sur des connexions neuves{}", raison, "");
    (void)moteur->reinscrire_connexions_neuves(std::nullopt);
    (*marques_flux(*c).verrouiller())->sonde_envoyee.reset();
    co_return;
}

}  // namespace tarvenn::supervision
