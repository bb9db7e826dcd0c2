// The common ground of the messaging tests: a core on a manual clock with a host that records thread
// notifications, `ouvrir_fil` and published snapshots, the fake phone API and the phone-API client.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "coeur/coeur.h"
#include "coeur/coffre_memoire.h"
#include "coeur/compteur_instantanes.h"
#include "coeur/constructeur_coeur.h"
#include "execution/horloge_manuelle.h"
#include "execution/http/moteur_http.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/resultat_tache.h"
#include "messagerie/acces_messagerie.h"
#include "messagerie/lecture_message.h"
#include "messagerie/module_messagerie.h"
#include "standard/api_factice.h"
#include "standard/client_standard.h"
#include "standard/configuration_standard.h"

namespace tarvenn::messagerie {

// Builds a messaging core for each test, with a fake phone API behind a real client and a host
// that records part of what it is told instead of showing it. The core is made first, then the
// configuration is turned to the fake API and the client is built on it; the account goes into the
// vault last. A test fills the thread with garnir, runs a coroutine to its end with executer, then
// reads the host's lists and the thread. Time stands still unless a test advances the manual
// clock.
class HoteMessagerie final : public coeur::HoteBureau {
  public:
    void diffuser_etat(const coeur::Instantane& i, std::string_view) override {
        ajouter([&] { etats.push_back(i); });
    }
    void diffuser_message(std::string_view) override {}
    void afficher_notification(std::string_view, std::string_view) override {}
    void ouvrir_navigateur(std::string_view) override {}
    void montrer_application() override {}
    void afficher_appel_entrant(std::string_view, std::string_view) override {}
    void retirer_notifications() override {}
    // A missing thread and an empty one are recorded alike, as an empty string. The views are
    // copied, since they may not outlive the call.
    void notifier_message_fil(std::optional<std::string_view> fil, std::string_view titre,
                              std::string_view texte) override {
        ajouter([&] {
            notifications.push_back({std::string(fil.value_or("")), std::string(titre), std::string(texte)});
        });
    }
    void diffuser_ouvrir_fil(std::string_view fil) override {
        ajouter([&] { fils_ouverts.emplace_back(fil); });
    }
    void effacer_notifications_messages() override {
        ajouter([&] { ++effacements; });
    }

    struct Notification {
        std::string fil, titre, texte;
        bool operator==(const Notification&) const = default;
    };
    std::mutex mutex;
    std::vector<coeur::Instantane> etats;
    std::vector<Notification> notifications;
    std::vector<std::string> fils_ouverts;
    int effacements = 0;

  private:
    // Every write to the lists passes here, as the host can be called from the runtime's threads.
    // f runs under a lock that is not recursive, so it must not call ajouter.
    template <class F>
    void ajouter(F f) {
        std::lock_guard v(mutex);
        f();
    }
};

class EssaiMessagerie : public ::testing::Test {
  protected:
    EssaiMessagerie() {
        coeur = coeur::ConstructeurCoeur()
                    .hote(hote)
                    .horloge(horloge)
                    .coffre(coffre)
                    .runtime(runtime)
                    .services(std::make_shared<coeur::ServicesCoeur>())
                    .donnees(dossier.chemin())
                    .creer();
        publiees.suivre(*coeur);
        conf = standard::configuration_standard_compilee();
        conf.adresse_appairage = api.base() + "/postes/appairage";
        conf.fichier_ca = api.fichier_ca();
        client = std::make_shared<standard::ClientStandard>(coeur, http, conf, nullptr);
        nlohmann::ordered_json o{
            {"serveur", "pbx.example:5070"}, {"utilisateur", "poste-12"}, {"motDePasse", "s3cr3t"}};
        coffre->secrets["compte-standard"] = o.dump();
    }

    // Puts messages (JSON form) into the core's thread, read as the switch would send them.
    void garnir(const std::vector<nlohmann::ordered_json>& messages) {
        // Written straight into the vector, so neither the revision nor the notifications move,
        // and tests can count both from zero. Each JSON must be one the reader accepts, since its
        // result is dereferenced at once.
        auto fil = messagerie::etat_messagerie(*coeur).verrouiller();
        for (const auto& m : messages)
            (*fil)->messages.push_back(*lire_message_poste(m, std::nullopt));
    }

    // Blocks the test's thread until the runtime has finished the task; a task that sleeps on the
    // manual clock needs lancer_futur instead, with the test advancing the time.
    template <class T>
    T executer(asio::awaitable<T> tache) {
        auto futur = fakes::lancer_futur(runtime, std::move(tache));
        auto r = fakes::obtenir(futur);
        EXPECT_TRUE(r.has_value());
        return std::move(*r);
    }

    // Declared first and so destroyed last, after the core and the client members that were built
    // around it.
    execution::Runtime runtime{2, 2};
    fakes::DossierTemporaire dossier;
    std::shared_ptr<execution::HorlogeManuelle> horloge = std::make_shared<execution::HorlogeManuelle>();
    std::shared_ptr<HoteMessagerie> hote = std::make_shared<HoteMessagerie>();
    std::shared_ptr<coeur::CoffreMemoire> coffre = std::make_shared<coeur::CoffreMemoire>();
    std::shared_ptr<execution::http::MoteurHttp> http = std::make_shared<execution::http::MoteurHttp>();
    standard::ApiFactice api;
    standard::ConfigurationStandard conf;
    coeur::CoeurPartage coeur;
    // The snapshots published (the window is sent only those that changed).
    coeur::CompteurInstantanes publiees;
    standard::ClientStandardPartage client;
};

}  // namespace tarvenn::messagerie
