// The common ground of the phone-API tests: a core with the recording host, a vault in memory and a manual
// clock, the HTTP engine trusting the fake phone API's authority, and the phone-API client pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <asio/ip/tcp.hpp>
#include "api_factice.h"
#include "coeur/acces_coeur.h"
#include "coeur/coeur.h"
#include "coeur/coffre_memoire.h"
#include "coeur/constructeur_coeur.h"
#include "coeur/hote_factice.h"
#include "execution/horloge_manuelle.h"
#include "execution/http/moteur_http.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/moteur/moteur_factice.h"
#include "fakes/resultat_tache.h"
#include "moteur/client_controle.h"
#include "moteur/moteur_baresip.h"
#include "standard/client_standard.h"
#include "supervision/acces_supervision.h"
#include "supervision/etat_supervision.h"
#include "supervision/module_supervision.h"

namespace tarvenn::standard {

class EssaiStandard : public ::testing::Test {
  protected:
    EssaiStandard() {
        coeur::ConstructeurCoeur construction;
        construction.hote(hote)
            .horloge(horloge)
            .coffre(coffre)
            .runtime(runtime)
            .services(std::make_shared<coeur::ServicesCoeur>())
            .donnees(dossier.chemin());
        // The core's writer ends every save here, where a test may hold one back.
        construction.parametres().ecriture = [this](const coffre::RangEcriture& rang,
                                                    std::span<const std::uint8_t> octets) {
            if (avant_ecriture) avant_ecriture(rang);
            return coffre::ecrire_fichier_atomique(rang, octets);
        };
        coeur = construction.creer();
        ConfigurationStandard conf = configuration_standard_compilee();
        conf.adresse_appairage = api.base() + "/postes/appairage";
        conf.fichier_ca = api.fichier_ca();
        client = std::make_shared<ClientStandard>(coeur, http, conf, nullptr);
    }

    // Stores the station's switch account in the vault.
    void relier(const std::string& utilisateur = "poste-12", const std::string& mot_de_passe = "s3cr3t") {
        nlohmann::ordered_json o{
            {"serveur", "pbx.example:5070"}, {"utilisateur", utilisateur}, {"motDePasse", mot_de_passe}};
        coffre->secrets["compte-standard"] = o.dump();
    }

    // Links the core to a fresh scripted fake engine, with the switch account's address of record set.
    fakes::MoteurFactice& relier_moteur() {
        moteur_factice = std::make_unique<fakes::MoteurFactice>();
        asio::ip::tcp::socket flux(runtime.contexte());
        flux.connect({asio::ip::make_address("127.0.0.1"), moteur_factice->port()});
        EXPECT_TRUE(moteur_factice->attendre_connexion());
        auto liaison = moteur::lancer_client_controle(runtime, std::move(flux));
        auto e = tarvenn::coeur::etat_coeur(*coeur).verrouiller();
        e->moteur = std::make_shared<moteur::MoteurBaresip>(std::move(liaison.commandes), std::nullopt,
                                                            runtime.contexte().get_executor());
        supervision::etat_supervision(*coeur).verrouiller()->aor_standard =
            "sip:poste-12@pbx.example:5070;transport=tcp";
        return *moteur_factice;
    }

    // Runs a task on the runtime and returns its result (bounded wait).
    template <class T>
    T executer(asio::awaitable<T> tache) {
        auto futur = fakes::lancer_futur(runtime, std::move(tache));
        auto r = fakes::obtenir(futur);
        EXPECT_TRUE(r.has_value());
        return std::move(*r);
    }
    void executer(asio::awaitable<void> tache) {
        auto futur = fakes::lancer_futur(runtime, std::move(tache));
        auto r = fakes::obtenir(futur);
        EXPECT_TRUE(r.has_value());
    }

    execution::Runtime runtime{2, 2};
    fakes::DossierTemporaire dossier;
    std::shared_ptr<execution::HorlogeManuelle> horloge = std::make_shared<execution::HorlogeManuelle>();
    std::shared_ptr<coeur::HoteFactice> hote = std::make_shared<coeur::HoteFactice>();
    std::shared_ptr<coeur::CoffreMemoire> coffre = std::make_shared<coeur::CoffreMemoire>();
    std::shared_ptr<execution::http::MoteurHttp> http = std::make_shared<execution::http::MoteurHttp>();
    ApiFactice api;
    std::unique_ptr<fakes::MoteurFactice> moteur_factice;
    // Called on the writer's thread before each save of the core's writer; set before any save starts.
    std::function<void(const coffre::RangEcriture&)> avant_ecriture;
    coeur::CoeurPartage coeur;
    ClientStandardPartage client;
};

}  // namespace tarvenn::standard
