// Turning the engine's statistics readings into call measures.
#include "suivi/mesures_appel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "coeur/operations_coeur.h"
#include "moteur/diagnostic_audio.h"

namespace tarvenn::suivi {
namespace {

using coeur::QualiteAppel;

// The worst single value decides, and "good" needs all three to be low. With 1 % loss, a jitter of
// 20 and a round trip of 300, no "bad" limit is met but 300 is not under 250, so the result is
// `moyenne`.
QualiteAppel qualite(double perte, double gigue, double rtt) {
    if (rtt >= 500) return QualiteAppel::mauvaise;
    if (perte >= 5 || gigue >= 60) return QualiteAppel::mauvaise;
    if (gigue < 30 && perte < 1.5 && rtt < 250) return QualiteAppel::bonne;
    return QualiteAppel::moyenne;
}

}  // namespace

// `total` must be above zero, which `appliquer_releve` checks first. For 3 lost of 160: 3000 / 160
// = 18.75, rounded to 19, gives 1.9.
double pourcentage_perte(double perte, double total) {
    return std::min(std::round(perte * 1000 / total), 1000.0) / 10;
}

void appliquer_releve(coeur::Appel& appel, const moteur::ReleveAudio& r, std::int64_t maintenant) {
    // Copied before the fields below overwrite it, since every later figure is a difference
    // between two readings.
    const auto precedent = appel.releve_rtp;
    const double lost = std::max(r.lost, 0.0);
    appel.releve_rtp = coeur::ReleveRtp{lost, r.recus, r.seq_put};
    appel.dernier_releve_rtp = maintenant;
    if (!precedent) {
        if (!appel.silence_depuis) appel.silence_depuis = maintenant;
        return;
    }
    // A packet counter that went backwards counts as no new packets, not as a negative number.
    const double dr = std::max(r.recus - precedent->rcvd, 0.0);
    if (dr > 0) appel.silence_depuis = maintenant;
    // The silence mark has already moved by now, so skipping the measures never hides received
    // voice.
    if (appel.dernieres_mesures && (maintenant - *appel.dernieres_mesures) / 1000 < 6) return;
    const double dl = std::max(lost - precedent->lost, 0.0);
    double perte = dl, total = dl + dr;
    if (r.seq_put && precedent->seq_put) {
        // Sequence numbers wrap at 65536. From 65530 to 20 the difference is -65510, corrected to
        // 26 expected packets; with 25 received, one is lost, or 3.8 %.
        auto attendu = std::fmod(*r.seq_put - *precedent->seq_put, 65536.0);
        if (attendu < 0) attendu += 65536.0;
        perte = std::max(attendu - dr, 0.0);
        total = attendu;
    }
    // Without any expected packet there is nothing to divide by, and the previous measures stay.
    if (!(total > 0 && (dr > 0 || perte > 0))) return;
    const double pct = pourcentage_perte(perte, total);
    double rtt = r.rtt;
    // A reading without a round trip keeps the last known one.
    if (!(rtt > 0)) rtt = appel.vue.mesures ? appel.vue.mesures->rtt : 0;
    appel.vue.mesures = coeur::MesuresAppel{pct, r.jitter, rtt};
    appel.vue.qualite = qualite(pct, r.jitter, rtt);
}

asio::awaitable<void> relever_mesures_appels(moteur::ReceptionReponse reponse, coeur::CoeurPartage c,
                                             std::string id_moteur) {
    // The reply is looked at every 100 ms of the core's clock, for 2 s at most.
    std::optional<moteur::ResultatCommande> resultat = reponse.resultat();
    for (int i = 0; i < 20 && !resultat; ++i) {
        co_await c->horloge->dormir(std::chrono::milliseconds(100));
        resultat = reponse.resultat();
    }
    // The first test covers a reply that did not come in time, the second a failed command.
    if (!resultat || !*resultat) co_return;
    auto releve = moteur::lire_diagnostic_audio(**resultat);
    if (!releve) co_return;
    // The call is searched again by its engine id because the table may have changed during the
    // wait.
    coeur::modifier_appels_et_publier(*c, [&](coeur::TableAppels& t) {
        if (auto* a = coeur::appel_par_id_moteur(t.appels, id_moteur))
            appliquer_releve(*a, *releve, c->maintenant());
    });
}

}  // namespace tarvenn::suivi
