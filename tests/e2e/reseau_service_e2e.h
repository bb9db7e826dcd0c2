// Three devices on the fake end-to-end service over TLS: A1 and A2 of account cpt_a (one master key) and
// B1 of account cpt_b, each registered with its key packages, each with a save hook that keeps the last
// saved document. Helpers create a conversation, send a text and read the events' kinds.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chiffrement-perso/conversations.h"
#include "chiffrement-perso/enveloppe.h"
#include "e2e/enregistrement_appareil.h"
#include "e2e/espace_personnel.h"
#include "e2e/etat_e2e.h"
#include "e2e/evenements_e2e.h"
#include "e2e/membres_e2e.h"
#include "e2e/synchronisation_e2e.h"
#include "fakes/e2e/service_e2e_factice.h"
#include "mls/creation_paquet.h"
#include "mls/stockage.h"

namespace tarvenn::e2e::essai {

// Gives tests a running fake service and three registered devices, so that a scenario reads as a
// few calls. Device requests go through the shared HTTP engine to the service, while the save
// hooks write each device's state into sauvegardes, from which redemarrer builds a fresh space. A
// conversation has to exist, through creer or conversation_a_trois, before envoyer can use it.
// Other devices learn of changes when synchroniser runs for them.
class ReseauService : public ::testing::Test {
  protected:
    ReseauService() {
        // The tokens must be known to the service before ouvrir, which registers the device at
        // once.
        service.activer_modele({{"jeton-a", "cpt_a"}, {"jeton-b", "cpt_b"}});
        a1 = ouvrir(chiffrement::nouveau_client_avec_cle_maitresse("cpt_a", "app_a1"), "jeton-a");
        auto client_a2 = chiffrement::nouvelle_identite_appareil("cpt_a", "app_a2");
        chiffrement::attacher_cle_maitresse(client_a2, *a1->client.cle_maitre);
        a2 = ouvrir(std::move(client_a2), "jeton-a");
        b1 = ouvrir(chiffrement::nouveau_client_avec_cle_maitresse("cpt_b", "app_b1"), "jeton-b");
    }

    ConnexionE2e connexion(const std::string& jeton) {
        return ConnexionE2e{service.base(), jeton, TransportE2e{http, service.fichier_ca()}};
    }

    std::unique_ptr<EspacePersonnel> ouvrir(chiffrement::ClientE2e client, const std::string& jeton) {
        // The id is copied first because the client is moved into the space on the next line.
        const std::string id = client.appareil_id;
        auto espace = std::make_unique<EspacePersonnel>(std::move(client), connexion(jeton));
        // Set before registration, so that a save made during it is kept too. The hook captures
        // the fixture and reports success without fail.
        espace->crochet = [this, id](EspacePersonnel& e) {
            sauvegardes[id] = std::string(*json_persiste_espace(e));
            return std::expected<void, std::string>{};
        };
        auto r = enregistrer_appareil_maintenant(*espace);
        EXPECT_TRUE(r);
        return espace;
    }

    // The space as the next start reads it from its last save.
    std::unique_ptr<EspacePersonnel> redemarrer(const EspacePersonnel& espace) {
        // at throws if this device has never been saved, so a restart needs an earlier save.
        const std::string id = espace.client.appareil_id;
        auto relu = lire_persiste(sauvegardes.at(id), espace.connexion);
        EXPECT_TRUE(relu);
        auto nouveau = std::make_unique<EspacePersonnel>(std::move(*relu));
        // Reading leaves the hook unset. The new one writes to the same entry as the old space's
        // hook, so whichever space saves last decides what the next restart sees.
        nouveau->crochet = [this, id](EspacePersonnel& e) {
            sauvegardes[id] = std::string(*json_persiste_espace(e));
            return std::expected<void, std::string>{};
        };
        return nouveau;
    }

    // A one-member group here and its conversation on the service.
    void creer(EspacePersonnel& e, const std::string& id) {
        auto& c = e.client;
        const auto propre = chiffrement::identite_membre_propre(c);
        chiffrement::Octets privee;
        // creer_feuille fills privee, which Groupe::creer then needs for the same leaf. The group
        // is stored locally before the service hears of it. A failed ASSERT leaves this helper but
        // not the test that called it.
        auto feuille = mls::creer_feuille(propre.identifiant, c.cle_appareil.graine(), propre.cle_signature,
                                          {0, 4'000'000'000}, privee);
        ASSERT_TRUE(feuille);
        auto groupe =
            mls::Groupe::creer(chiffrement::id_groupe(id), *feuille, privee, c.cle_appareil.graine());
        ASSERT_TRUE(groupe && mls::sauver_groupe(c.magasin, *groupe));
        c.groupes[id] = chiffrement::InfoGroupe{};
        ASSERT_TRUE(appeler_service_e2e(e.connexion, "POST", "/conversations/" + id + "/groupe",
                                        JsonE2e{{"appareilId", c.appareil_id}}));
    }

    // Encrypts and posts directly, without adding to the history or to the unconfirmed sends. The
    // service's answer is returned unchecked, so a test can also expect a refusal.
    chiffrement::ResultatService<JsonE2e> envoyer(EspacePersonnel& e, const std::string& id,
                                                  const std::string& texte,
                                                  const std::string& genre = "texte") {
        auto sortant = chiffrement::preparer_message(e.client, id, genre, texte, 1'700'000'000'000);
        EXPECT_TRUE(sortant);
        JsonE2e corps;
        corps["appareilId"] = e.client.appareil_id;
        corps["idClient"] = sortant->charge.id_client;
        corps["engagement"] = sortant->engagement;
        corps["contenu"] = sortant->message;
        corps["epoque"] = sortant->epoque;
        return appeler_service_e2e(e.connexion, "POST", "/conversations/" + id + "/messages", corps);
    }

    // A1 creates `id` and adds A2 and B1, who join at their next pass.
    void conversation_a_trois(const std::string& id) {
        creer(*a1, id);
        // Naming cpt_b is enough: A2 belongs to the creator's own account and is still expected to
        // join below.
        ASSERT_TRUE(completer_membres_ok(*a1, id, {"cpt_b"}));
        for (auto* e : {a2.get(), b1.get()}) {
            auto r = synchroniser(*e);
            ASSERT_EQ(types(r), std::vector<std::string>{"rejoint"});
        }
    }

    static bool completer_membres_ok(EspacePersonnel& e, const std::string& id,
                                     const std::vector<std::string>& comptes) {
        auto r = completer_membres(e, id, comptes);
        EXPECT_TRUE(r) << message_erreur_service(r.error());
        return r.has_value();
    }
    // After a failure the test is marked failed and goes on with an empty list. The error text is
    // evaluated in that case alone, when r does hold an error.
    static EvenementsE2e synchroniser(EspacePersonnel& e) {
        auto r = synchroniser_conversations(e);
        EXPECT_TRUE(r) << message_erreur_service(r.error());
        return r ? std::move(*r) : EvenementsE2e{};
    }

    static std::vector<std::string> types(const EvenementsE2e& evenements) {
        std::vector<std::string> t;
        for (const auto& e : evenements)
            t.push_back(json_evenement(e)["type"].get<std::string>());
        return t;
    }
    static std::vector<std::string> contenus(const EvenementsE2e& evenements) {
        std::vector<std::string> t;
        for (const auto& e : evenements)
            if (const auto* m = std::get_if<EvenementE2e::Message>(&e.valeur))
                t.push_back(m->message.contenu);
        return t;
    }

    std::uint64_t epoque_service(const std::string& id) {
        // An unknown conversation also gives 0, so 0 alone does not prove that it exists.
        std::uint64_t epoque = 0;
        service.avec_modele([&](fakes::ModeleE2e& m) { epoque = m.epoque(id).value_or(0); });
        return epoque;
    }
    std::vector<std::string> appareils_service(const std::string& id) {
        std::vector<std::string> a;
        service.avec_modele([&](fakes::ModeleE2e& m) { a = m.appareils_conversation(id); });
        return a;
    }
    // Matches by prefix, so "/conversations/c" also counts requests for a conversation named c1.
    std::size_t requetes(const std::string& methode, const std::string& debut) {
        std::size_t n = 0;
        for (const auto& r : service.requetes())
            if (r.methode == methode && r.chemin.starts_with(debut)) ++n;
        return n;
    }

    // Members are destroyed in reverse order, so the spaces go first, while the service, the
    // engine and the map their hooks write to still exist.
    fakes::ServiceE2eFactice service;
    std::shared_ptr<execution::http::MoteurHttp> http = std::make_shared<execution::http::MoteurHttp>();
    std::map<std::string, std::string> sauvegardes;
    std::unique_ptr<EspacePersonnel> a1, a2, b1;
};

}  // namespace tarvenn::e2e::essai
