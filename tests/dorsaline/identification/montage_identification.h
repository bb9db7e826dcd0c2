// A phone core wired to the identification side for the tests: the recording desktop host, a manual clock,
// a vault in memory, sealed files in a temporary folder, the fake identification API (bearer key) and the
// fake relay, the core's identification hooks running this module's tasks, and the commands on a dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "../relais_factice.h"
#include "api_identification_factice.h"
#include "coeur/acces_coeur.h"
#include "coeur/coeur.h"
#include "coeur/coffre_memoire.h"
#include "coeur/constructeur_coeur.h"
#include "coeur/evenements_appel.h"
#include "coeur/compteur_instantanes.h"
#include "coeur/hote_factice.h"
#include "commandes/repartiteur.h"
#include "dorsaline/acces_dorsaline.h"
#include "dorsaline/identification/commandes_identification.h"
#include "dorsaline/identification/identification_appelant.h"
#include "dorsaline/identification/notes_client.h"
#include "dorsaline/module_dorsaline.h"
#include "execution/horloge_manuelle.h"
#include "execution/http/moteur_http.h"
#include "fakes/dossier_temporaire.h"

namespace tarvenn::dorsaline {

inline constexpr const char* cle_essai = "cle-api-essai-0123";

inline std::shared_ptr<const coeur::Appairage> appairage_essai(std::string origine) {
    coeur::Appairage a;
    a.origine = std::move(origine);
    a.identifiant = "poste-1";
    a.cle = "cle-relais";
    return std::make_shared<const coeur::Appairage>(std::move(a));
}

class ServicesIdentificationEssai final : public coeur::ServicesCoeur {
  public:
    void identifier_appelant(coeur::Coeur& c, std::string_view id, std::string_view numero,
                             std::string_view adresse, std::string_view cle) override {
        lancer_identification_api(c, identification, id, numero, adresse, cle);
    }
    void identifier_par_relais(std::shared_ptr<const coeur::Appairage> a, coeur::Coeur& c,
                               std::string_view id, std::string_view numero,
                               std::string_view indicatif) override {
        lancer_identification_relais(std::move(a), c, relais, id, numero, indicatif);
    }
    std::expected<void, std::string> vider_notes_locales(coeur::Coeur& c) override {
        return dorsaline::vider_notes_locales(c);
    }

    ClientIdentificationPartage identification;
    ClientRelais relais;
};

class MontageIdentification {
  public:
    MontageIdentification() {
        cle.fill(7);
        services->identification = construire_client_identification(http, api.fichier_ca());
        services->relais = construire_client_relais(http);
        using enum coeur::FichierCoeur;
        coeur::ConstructeurCoeur construction;
        construction.hote(hote).horloge(horloge).coffre(coffre).runtime(runtime).services(services);
        construction.scelles(dossier.chemin(), cle, {historique, noms, notes});
        auto& p = construction.parametres();
        p.etat.reglages.adresse_identification = api.base();
        p.etat.reglages.identification_appelant = true;
        coeur = construction.creer();
        publiees.suivre(*coeur);
        *cle_identification(*coeur).verrouiller() = cle_essai;
        repartiteur.gerer_etat('c', [] { return true; });
        enregistrer_commandes_identification(repartiteur, coeur, services->identification, services->relais);
    }

    // The station paired with the fake relay (its origin is then also a link base).
    void appairer() {
        *dorsaline::relais_dorsaline(*coeur).verrouiller() = appairage_essai(relais.origine());
        auto lien = lien_dorsaline(*coeur).verrouiller();
        lien->statut.appaire = true;
        lien->statut.domaine = relais.origine();
    }

    // A command as the interface sends it; waits for its one answer.
    cadre::ReponseCommande envoyer(const std::string& nom, commun::Json arguments = commun::Json::object()) {
        auto promesse = std::make_shared<std::promise<cadre::ReponseCommande>>();
        auto futur = promesse->get_future();
        repartiteur.traiter(cadre::RequeteCommande{"main", nom, std::move(arguments)},
                            [promesse](cadre::ReponseCommande r) { promesse->set_value(std::move(r)); });
        if (futur.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return std::unexpected(std::string("sans réponse"));
        return futur.get();
    }

    // An incoming call from `numero` reported by the engine; returns the call's id.
    std::string appel_entrant(const std::string& numero, const std::string& id_moteur = "m1",
                              std::optional<std::string> nom_standard = std::nullopt) {
        const std::string uri = "sip:" + numero + "@pbx.example";
        if (nom_standard) tarvenn::coeur::etat_coeur(*coeur).verrouiller()->appels.compte_standard = compte;
        if (nom_standard)
            coeur::recevoir_evenement_appel(*coeur, moteur::EvenementMoteur{moteur::AppelRecuSurCompte{
                                                        id_moteur, uri, compte, nom_standard}});
        else
            coeur::recevoir_evenement_appel(
                *coeur, moteur::EvenementMoteur{moteur::AppelRecu{id_moteur, uri, std::nullopt}});
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        for (const auto& a : e->appels.appels)
            if (a.id_moteur == id_moteur) return a.vue.id;
        ADD_FAILURE() << "appel absent";
        return {};
    }

    coeur::Appel appel(const std::string& id) {
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        return *e->appels.par_id(id);
    }

    // Waits until the call satisfies `condition` (read under the state lock), after a new snapshot.
    template <class F>
    bool attendre_appel(const std::string& id, F condition) {
        return hote->attendre([&](coeur::HoteFactice&) {
            auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
            auto* a = e->appels.par_id(id);
            return a && condition(*a);
        });
    }

    // The snapshot's member `appels` of the last published state, as JSON.
    nlohmann::json dernier_appel() {
        std::lock_guard v(hote->mutex);
        if (hote->etats.empty()) return nullptr;
        auto etat = nlohmann::json::parse(hote->etats.back());
        return etat["appels"].empty() ? nullptr : etat["appels"][0];
    }

    const std::string compte = "sip:p-12@pbx.example";
    fakes::DossierTemporaire dossier;
    CleScellement cle{};
    ApiIdentificationFactice api{cle_essai};
    RelaisFactice relais{"poste-1", "cle-relais"};
    execution::Runtime runtime{2, 2};
    std::shared_ptr<execution::http::MoteurHttp> http = std::make_shared<execution::http::MoteurHttp>();
    std::shared_ptr<coeur::HoteFactice> hote = std::make_shared<coeur::HoteFactice>();
    // The snapshots published (the window is sent only those that changed).
    coeur::CompteurInstantanes publiees;
    std::shared_ptr<execution::HorlogeManuelle> horloge =
        std::make_shared<execution::HorlogeManuelle>(1000, 1'741'079'702'337);
    std::shared_ptr<coeur::CoffreMemoire> coffre = std::make_shared<coeur::CoffreMemoire>();
    std::shared_ptr<ServicesIdentificationEssai> services = std::make_shared<ServicesIdentificationEssai>();
    commandes::Repartiteur repartiteur{std::make_shared<cadre::EtatsApplication>(), runtime};
    coeur::CoeurPartage coeur;
};

}  // namespace tarvenn::dorsaline
