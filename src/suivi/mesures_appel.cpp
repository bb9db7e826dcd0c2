// Reading the engine's statistics text and turning readings into call measures.
#include "suivi/mesures_appel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "coeur/operations_coeur.h"
#include "commun/texte.h"
#include "moteur/commande_moteur.h"

namespace tarvenn::suivi {
namespace {

using coeur::QualiteAppel;

// The lines of a text ending at LF or CRLF.
std::vector<std::string_view> lignes(std::string_view texte) {
    std::vector<std::string_view> sortie;
    while (!texte.empty()) {
        auto fin = texte.find('\n');
        auto ligne = texte.substr(0, fin);
        if (ligne.ends_with('\r')) ligne.remove_suffix(1);
        sortie.push_back(ligne);
        if (fin == std::string_view::npos) break;
        texte.remove_prefix(fin + 1);
    }
    return sortie;
}

std::string_view sans_blanc_initial(std::string_view ligne) {
    auto pos = ligne.find_first_not_of(" \t\v\f\r");
    return pos == std::string_view::npos ? std::string_view{} : ligne.substr(pos);
}

QualiteAppel qualite(double perte, double gigue, double rtt) {
    if (rtt >= 500) return QualiteAppel::mauvaise;
    if (perte >= 5 || gigue >= 60) return QualiteAppel::mauvaise;
    if (gigue < 30 && perte < 1.5 && rtt < 250) return QualiteAppel::bonne;
    return QualiteAppel::moyenne;
}

}  // namespace

std::optional<ReleveAudio> lire_diagnostic_audio(std::string_view texte) {
    const auto l = lignes(texte);
    std::size_t membre = l.size();
    for (std::size_t i = 0; i < l.size(); ++i)
        if (sans_blanc_initial(l[i]).starts_with("member ")) {
            membre = i;
            break;
        }
    if (membre == l.size()) return std::nullopt;
    auto lost = moteur::lire_nombre_apres(l[membre], "lost=");
    auto jitter = moteur::lire_nombre_apres(l[membre], "Jitter=");
    auto recus =
        moteur::lire_nombre_apres(membre + 1 < l.size() ? l[membre + 1] : std::string_view{}, "rcvd=");
    if (!lost || !jitter || !recus) return std::nullopt;
    ReleveAudio r{*lost, *jitter, moteur::lire_nombre_apres(l[membre], "RTT=").value_or(0), *recus,
                  std::nullopt};
    for (auto ligne : l) {
        auto s = sans_blanc_initial(ligne);
        if (s.starts_with("seq_put=")) {
            r.seq_put = moteur::lire_nombre_apres(s, "seq_put=");
            break;
        }
    }
    return r;
}

double pourcentage_perte(double perte, double total) {
    return std::min(std::round(perte * 1000 / total), 1000.0) / 10;
}

void appliquer_releve(coeur::Appel& appel, const ReleveAudio& r, std::int64_t maintenant) {
    const auto precedent = appel.releve_rtp;
    const double lost = std::max(r.lost, 0.0);
    appel.releve_rtp = coeur::ReleveRtp{lost, r.recus, r.seq_put};
    appel.dernier_releve_rtp = maintenant;
    if (!precedent) {
        if (!appel.silence_depuis) appel.silence_depuis = maintenant;
        return;
    }
    const double dr = std::max(r.recus - precedent->rcvd, 0.0);
    if (dr > 0) appel.silence_depuis = maintenant;
    if (appel.dernieres_mesures && (maintenant - *appel.dernieres_mesures) / 1000 < 6) return;
    const double dl = std::max(lost - precedent->lost, 0.0);
    double perte = dl, total = dl + dr;
    if (r.seq_put && precedent->seq_put) {
        auto attendu = std::fmod(*r.seq_put - *precedent->seq_put, 65536.0);
        if (attendu < 0) attendu += 65536.0;
        perte = std::max(attendu - dr, 0.0);
        total = attendu;
    }
    if (!(total > 0 && (dr > 0 || perte > 0))) return;
    const double pct = pourcentage_perte(perte, total);
    double rtt = r.rtt;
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
    if (!resultat || !*resultat) co_return;
    auto releve = lire_diagnostic_audio(**resultat);
    if (!releve) co_return;
    coeur::modifier_appels_et_publier(*c, [&](coeur::TableAppels& t) {
        if (auto* a = coeur::appel_par_id_moteur(t.appels, id_moteur))
            appliquer_releve(*a, *releve, c->maintenant());
    });
}

}  // namespace tarvenn::suivi
