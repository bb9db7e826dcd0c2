// The common ground of the video tests: the phone-API test fixture with a video context whose events are
// recorded, video hosts on the test machine, and helpers to place phone calls and offered video calls.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "coeur/acces_coeur.h"
#include "standard/essai_standard.h"
#include "visio/contexte_visio.h"

namespace tarvenn::visio {

class EssaiVisio : public standard::EssaiStandard {
  protected:
    EssaiVisio() {
        ConfigurationVisio conf;
        conf.hotes_visio = {"visio.tarvenn.example", "127.0.0.1"};
        conf.certificat_essai_fenetre = api.serveur.fichier_certificat();
        contexte = std::make_shared<ContexteVisio>(client, conf, [this](const std::string& n, const Json& d) {
            std::lock_guard v(verrou_evenements);
            evenements.emplace_back(n, d);
        });
    }

    std::vector<std::pair<std::string, Json>> evenements_nommes(const std::string& nom) {
        std::lock_guard v(verrou_evenements);
        std::vector<std::pair<std::string, Json>> r;
        for (const auto& e : evenements)
            if (e.first == nom) r.push_back(e);
        return r;
    }

    // A phone call in `phase` with the peer `numero`, the engine's identifier `id_moteur`.
    void ajouter_appel(coeur::PhaseAppel phase, std::string numero,
                       std::optional<std::string> id_moteur = {}) {
        coeur::Appel a;
        a.vue.id = "appel-" + std::to_string(++appels_places);
        a.vue.phase = phase;
        a.vue.numero = std::move(numero);
        a.id_moteur = std::move(id_moteur);
        tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.appels.push_back(std::move(a));
    }

    static VisioEntrante entrante(std::string appel, std::string nom, std::optional<std::string> poste) {
        return VisioEntrante{std::move(appel), PartieVisio{std::move(nom), std::move(poste)}, std::nullopt,
                             std::nullopt};
    }

    std::mutex verrou_evenements;
    std::vector<std::pair<std::string, Json>> evenements;
    ContexteVisioPartage contexte;
    int appels_places = 0;
};

}  // namespace tarvenn::visio
