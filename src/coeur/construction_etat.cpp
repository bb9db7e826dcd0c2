// Building the snapshot from the core state.
#include "coeur/construction_etat.h"
#include "coeur/acces_coeur.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <string_view>
#include <utility>

#include "audio/peripheriques.h"
#include "coeur/coeur.h"
#include "commun/texte.h"
#include "journal/journal.h"

namespace tarvenn::coeur {

bool appel_visible(int64_t maintenant_ms, const Appel& appel) {
    if (!appel.fin) return true;
    return (maintenant_ms - *appel.fin) / 1000 < 2;
}

std::vector<VueAppel> vues_appels(const std::vector<Appel>& appels, int64_t maintenant_ms) {
    std::vector<VueAppel> vues;
    for (const auto& a : appels)
        if (appel_visible(maintenant_ms, a)) vues.push_back(a.vue);
    return vues;
}

std::optional<std::string> charger_mot_de_passe_turn(Coffre& coffre) {
    auto r = coffre.charger_secret("turn-mot-de-passe");
    if (!r) return std::nullopt;
    return *r;
}

namespace {

// Shows `garder` the destinations a merge keeps, in order, until it returns false or the merge is full.
template <class Garder>
void parcourir_fusion(const std::vector<const std::vector<Destinataire>*>& sources, Garder&& garder) {
    // The numbers kept so far, sorted: one buffer for the whole merge rather than a node per number.
    std::vector<std::string_view> numeros;
    numeros.reserve(destinataires_max);
    for (const auto* source : sources)
        for (const auto& d : *source) {
            if (numeros.size() >= destinataires_max) return;
            const auto place = std::lower_bound(numeros.begin(), numeros.end(), std::string_view(d.numero));
            if (place != numeros.end() && *place == d.numero) continue;
            numeros.insert(place, d.numero);
            if (!garder(d)) return;
        }
}

}  // namespace

std::vector<Destinataire> fusionner_destinataires(
    const std::vector<const std::vector<Destinataire>*>& sources) {
    std::size_t offerts = 0;
    for (const auto* source : sources)
        offerts += source->size();
    std::vector<Destinataire> gardes;
    gardes.reserve(std::min(offerts, destinataires_max));
    parcourir_fusion(sources, [&](const Destinataire& d) {
        gardes.push_back(d);
        return true;
    });
    return gardes;
}

bool fusion_destinataires_inchangee(const std::vector<const std::vector<Destinataire>*>& sources,
                                    const std::vector<Destinataire>& fusion) {
    std::size_t vus = 0;
    bool pareil = true;
    parcourir_fusion(sources, [&](const Destinataire& d) {
        pareil = vus < fusion.size() && fusion[vus] == d;
        ++vus;
        return pareil;
    });
    return pareil && vus == fusion.size();
}

std::vector<std::string> peripheriques_manquants(const ChoixPeripheriques& choix,
                                                 const std::vector<audio::PeripheriqueAudio>& micros,
                                                 const std::vector<audio::PeripheriqueAudio>& haut_parleurs) {
    std::vector<std::string> manquants;
    auto absent = [](const std::optional<std::string>& choisi,
                     const std::vector<audio::PeripheriqueAudio>& liste) {
        if (!choisi) return false;
        const auto c = commun::rogner(*choisi);
        if (c.empty() || liste.empty()) return false;
        return std::none_of(liste.begin(), liste.end(), [&](const auto& p) { return p.id == c; });
    };
    if (absent(choix.micro, micros)) manquants.emplace_back("micro");
    if (absent(choix.haut_parleur, haut_parleurs)) manquants.emplace_back("hautParleur");
    if (absent(choix.sonnerie, haut_parleurs)) manquants.emplace_back("sonnerie");
    return manquants;
}

Instantane construire_etat(Coeur& c, uint64_t* rang) {
    Instantane s;
    auto e = etat_coeur(c).verrouiller();
    ++c.rang_instantane;
    if (rang) *rang = c.rang_instantane;
    s.version = e->appels.version;
    // The merged destinations and the directory's tables are the stations module's part; whether the firm's
    // members are known, the practice link's.
    // The settings' assistant, unless the stations' directory gives one.
    if (auto q = std::string(commun::rogner(e->reglages.numero_qor)); !q.empty()) s.annuaire.qor = q;
    s.appels = vues_appels(e->appels.appels, c.maintenant());
    s.ne_pas_deranger = e->appels.ne_pas_deranger_effectif;
    s.reglages_non_lus = e->reglages_non_lus;
    s.reglages = e->reglages;
    s.reglages.reseau.turn_mot_de_passe = e->turn_mot_de_passe_present.value_or(false) ? masque_turn : "";
    // The history as far as it is on disk when it is saved at all; the lines in memory otherwise.
    if (c.fichier_historique) {
        const auto ecrit = *c.historique_ecrit.verrouiller();
        s.manques_non_vus = ecrit.manques_non_vus;
        s.revision_historique = ecrit.revision;
    } else {
        s.manques_non_vus = compter_manques_non_vus(e->historique);
        s.revision_historique = e->revision_historique;
    }
    s.messagerie = {e->messagerie_disponible, e->messagerie_nouveaux};
    s.peripheriques.micros = e->micros;
    s.peripheriques.haut_parleurs = e->haut_parleurs;
    s.peripheriques.manquants =
        peripheriques_manquants(e->reglages.peripheriques, e->micros, e->haut_parleurs);
    s.simule = e->simule;
    e.liberer();
    c.modules.completer(c, s);
    return s;
}

}  // namespace tarvenn::coeur
