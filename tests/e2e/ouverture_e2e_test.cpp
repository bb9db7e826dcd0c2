// Opening the personal space against the fake service: first device, joining device, refusals, and the
// registration of a device with its key packages.
#include "e2e/ouverture_e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "chiffrement-perso/base64_e2e.h"
#include "e2e/coffre_essai.h"
#include "e2e/enregistrement_appareil.h"
#include "e2e/espace_personnel.h"
#include "e2e/fichiers_e2e.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/e2e/service_e2e_factice.h"
#include "mls/codec.h"
#include "mls/paquet_cles.h"

namespace tarvenn::e2e {
namespace {

using fakes::ServiceE2eFactice;

class Ouverture : public ::testing::Test {
  protected:
    // The base is passed with a trailing slash on purpose: the session keeps it as given, while
    // the request paths checked below must not contain a double slash.
    std::expected<ResultatOuverture, std::string> ouvrir(std::string compte = "compte-1") {
        return ouvrir_e2e(*etat, service.base() + "/", "jeton-essai", compte,
                          enregistrer_appareil_maintenant);
    }
    std::vector<std::string> chemins() {
        std::vector<std::string> v;
        for (const auto& r : service.requetes())
            v.push_back(r.methode + " " + r.chemin);
        return v;
    }

    // `etat` comes last because its initialiser reads `dossier`, `coffre` and the service's
    // certificate file. Tests that simulate a restart build a second `EtatE2e` on the same folder
    // and vault.
    ServiceE2eFactice service;
    fakes::DossierTemporaire temporaire;
    std::filesystem::path dossier = temporaire.chemin() / "e2e";
    std::shared_ptr<essai::CoffreEssai> coffre = std::make_shared<essai::CoffreEssai>();
    std::shared_ptr<EtatE2e> etat = std::make_shared<EtatE2e>(
        dossier, coffre, TransportE2e{std::make_shared<execution::http::MoteurHttp>(), service.fichier_ca()});
};

TEST_F(Ouverture, PremierAppareilPuisRechargement) {
    service.scripter("PUT", "/identite", {200, ""});
    // 409 means the service already has this device; the opening must go on as after a 200.
    service.scripter("POST", "/appareils", {409, R"({"erreur":"connu"})"});
    // A stock that is not a number counts as zero, so a full set of packages is published.
    service.scripter("GET", "/keypackages/*", {200, R"({"enStock":"beaucoup"})"});
    service.scripter("POST", "/keypackages", {200, ""});
    auto r = ouvrir();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->etat, "pret");
    EXPECT_TRUE(std::regex_match(r->appareil_id, std::regex("app_[0-9a-f]{24}"))) << r->appareil_id;
    EXPECT_EQ(json_ouverture(*r).dump(), R"({"etat":"pret","appareilId":")" + r->appareil_id + "\"}");
    // The session goes to the vault under a fixed name; its text is compared whole, so a change of
    // member names or order would show here.
    EXPECT_EQ(coffre->secret("session-e2e"),
              R"({"base":")" + service.base() + R"(/","compte":"compte-1","jeton":"jeton-essai"})");
    EXPECT_TRUE(std::filesystem::exists(dossier / "etat.bin"));
    // The identity is published before the device that depends on it, and the stock is read before
    // packages are sent. `GET /identite` has no scripted answer, and the opening takes the account
    // as new.
    EXPECT_EQ(chemins(), (std::vector<std::string>{
                             "GET /identite?comptes=compte-1", "PUT /identite", "POST /appareils",
                             "GET /keypackages/" + r->appareil_id + "/stock", "POST /keypackages"}));
    const auto publication = nlohmann::json::parse(service.requetes().back().corps);
    // 30 ordinary packages and the last-resort one, which comes at the end: index 29 is still
    // ordinary, index 30 is not.
    ASSERT_EQ(publication["keypackages"].size(), 31u);
    EXPECT_TRUE(publication["keypackages"][30]["dernierRecours"].get<bool>());
    EXPECT_FALSE(publication["keypackages"][29]["dernierRecours"].get<bool>());
    auto octets = chiffrement::decoder_base64(publication["keypackages"][0]["contenu"].get<std::string>());
    ASSERT_TRUE(octets);
    mls::Lecteur lecteur(*octets);
    mls::PaquetCles paquet;
    mls::lire(lecteur, paquet);
    EXPECT_TRUE(lecteur.ok() && mls::verifier_paquet(paquet)) << "a bare RFC 9420 KeyPackage, signed";

    // The existing space is loaded: no request, same device.
    const auto avant = service.requetes().size();
    auto encore = ouvrir();
    ASSERT_TRUE(encore) << encore.error();
    EXPECT_EQ(encore->appareil_id, r->appareil_id);
    EXPECT_EQ(service.requetes().size(), avant);

    // Another account's opening changes nothing: its token must never serve this space, loaded or not.
    const std::string session = coffre->secret("session-e2e");
    EXPECT_EQ(ouvrir("compte-2").error(), "Cet appareil est relié à un autre compte.");
    EXPECT_EQ(coffre->secret("session-e2e"), session);
    // A new state on the same folder and vault stands for a restart: the refusal must also come
    // from what is on disk, before any space is in memory.
    EtatE2e redemarre(dossier, coffre,
                      TransportE2e{std::make_shared<execution::http::MoteurHttp>(), service.fichier_ca()});
    EXPECT_EQ(
        ouvrir_e2e(redemarre, service.base(), "jeton-b", "compte-2", enregistrer_appareil_maintenant).error(),
        "Cet appareil est relié à un autre compte.");
    EXPECT_EQ(coffre->secret("session-e2e"), session);
}

TEST_F(Ouverture, EnregistrementInterrompuRepris) {
    service.scripter("PUT", "/identite", {200, ""});
    service.scripter("POST", "/appareils", {200, ""});
    service.scripter("GET", "/keypackages/*", {200, R"({"enStock":0})"});
    service.scripter("POST", "/keypackages", {200, ""});
    // Answers once, ahead of the permanent 200 scripted above: the first publication fails and the
    // one after the restart succeeds.
    service.scripter_une_fois("POST", "/keypackages", {503, R"({"erreur":"plus tard"})"});
    EXPECT_EQ(ouvrir().error(), "Refusé par le service (503 plus tard).");
    // The space is not written as ready until the registration is complete; what must survive the
    // restart is kept apart, in `attente.bin`.
    EXPECT_FALSE(std::filesystem::exists(dossier / "etat.bin"));
    const auto requetes = service.requetes();
    // Request 0 is the directory lookup, 1 publishes the master key and 2 the device. Both are
    // kept to recognise the same client after the restart.
    ASSERT_EQ(requetes[1].chemin, "/identite");
    const auto cle = nlohmann::json::parse(requetes[1].corps)["cleMaitre"].get<std::string>();
    const auto appareil = nlohmann::json::parse(requetes[2].corps)["appareil"];

    // The service now knows the account by that device: the next opening, after a restart, registers the
    // same client again instead of asking to be linked.
    service.scripter(
        "GET", "/identite?comptes=compte-1",
        {200, nlohmann::json{{"annuaire", {{{"compteId", "compte-1"}, {"appareils", {appareil}}}}}}.dump()});
    EtatE2e redemarre(dossier, coffre,
                      TransportE2e{std::make_shared<execution::http::MoteurHttp>(), service.fichier_ca()});
    auto r =
        ouvrir_e2e(redemarre, service.base(), "jeton-essai", "compte-1", enregistrer_appareil_maintenant);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->etat, "pret");
    EXPECT_EQ(r->appareil_id, appareil["appareilId"]);
    EXPECT_EQ(nlohmann::json::parse(service.requetes().back().corps)["appareilId"], r->appareil_id);
    // One publication per opening, both with the same master key: a fresh key would bring the
    // count down to 1. The method is tested first because other requests may have a body that is
    // not JSON.
    const auto puts = std::ranges::count_if(service.requetes(), [&](const auto& q) {
        return q.methode == "PUT" && nlohmann::json::parse(q.corps)["cleMaitre"] == cle;
    });
    EXPECT_EQ(puts, 2);
    EXPECT_TRUE(std::filesystem::exists(dossier / "etat.bin"));
    // The pending file goes away once the space is saved, otherwise a later opening could take up
    // a finished registration again.
    EXPECT_FALSE(std::filesystem::exists(dossier / "attente.bin"));
}

// The first device's space saves itself while it registers. A save after a local erase writes nothing and
// the opening ends "réinitialisé"; once the space is in the slot, its saves run under the slot's lock (an
// operation that saves does not wait on itself).
TEST_F(Ouverture, SauvegardesPendantLEnregistrementEtEffacement) {
    // The erasing pass runs first, since it leaves no space behind. The other way round, the
    // second opening would load the saved space and never call the registration.
    for (const bool effacer : {true, false}) {
        // Takes the place of the real registration, so the erase falls at a precise moment: the
        // space exists but is not yet in the slot.
        const EnregistrementAppareil enregistrer =
            [&](EspacePersonnel& espace) -> chiffrement::ResultatService<void> {
            if (effacer) {
                // The erase is called from inside the opening, on the same thread: it would never
                // return if the opening held the slot's lock while registering.
                EXPECT_TRUE(etat->effacer_local());
            }
            // After an erase the save writes nothing and succeeds: the space is no longer wanted.
            EXPECT_TRUE(persister_espace(espace));
            return {};
        };
        auto r = ouvrir_e2e(*etat, service.base() + "/", "jeton-essai", "compte-1", enregistrer);
        // Written on the normal pass; after an erase the file must not come back, even though the
        // save reported success.
        EXPECT_EQ(std::filesystem::exists(dossier / "etat.bin"), !effacer) << effacer;
        if (effacer) {
            EXPECT_EQ(r, std::unexpected(std::string(texte_reinitialise)));
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        // Here the space is in the slot and the save runs inside `avec_espace`, which is the case
        // where taking the lock a second time would block.
        auto sauve = etat->avec_espace([](EspacePersonnel& espace) -> std::expected<JsonE2e, std::string> {
            if (auto r = persister_espace(espace); !r) return std::unexpected(r.error());
            return JsonE2e();
        });
        EXPECT_TRUE(sauve) << sauve.error();
    }
}

TEST_F(Ouverture, Refus) {
    // `script` pairs a "METHOD path" key with its answer, and `texte` is the exact message shown
    // to the user.
    struct Cas {
        const char* nom;
        std::vector<std::pair<std::string, ServiceE2eFactice::Reponse>> script;
        std::string texte;
    };
    const std::string identite = "GET /identite?comptes=compte-1";
    // A 404 or an empty directory means a new account, and the opening goes on to `PUT /identite`.
    // A directory with one element, even the bare number 1, means an existing account, and a link
    // request is sent instead. An answer without an `erreur` member shows the status alone.
    const std::vector<Cas> cas{
        {"identité 401", {{identite, {401, ""}}}, "Session expirée : reconnectez-vous."},
        {"identité 500", {{identite, {500, R"({"erreur":"panne"})"}}}, "Refusé par le service (500 panne)."},
        {"identité 200 sans objet",
         {{identite, {200, "[]"}}},
         "Service injoignable. Réessayez dans un instant."},
        {"identité 200 vide", {{identite, {200, ""}}}, "Service injoignable. Réessayez dans un instant."},
        // A success without its directory as an array says nothing of the account: no new master key.
        {"identité 200 {}", {{identite, {200, "{}"}}}, "Service injoignable. Réessayez dans un instant."},
        {"identité 200 annuaire null",
         {{identite, {200, R"({"annuaire":null})"}}},
         "Service injoignable. Réessayez dans un instant."},
        {"identité 200 annuaire texte",
         {{identite, {200, R"({"annuaire":"x"})"}}},
         "Service injoignable. Réessayez dans un instant."},
        {"demande refusée",
         {{identite, {200, R"({"annuaire":[1]})"}},
          {"POST /appareils/demandes", {403, R"({"erreur":"non"})"}}},
         "Refusé par le service (403 non)."},
        {"enregistrement refusé",
         {{identite, {200, R"({"annuaire":[]})"}}, {"PUT /identite", {500, ""}}},
         "Refusé par le service (500)."},
        {"stock introuvable",
         {{identite, {404, ""}}, {"PUT /identite", {200, ""}}, {"POST /appareils", {200, ""}}},
         "Conversation introuvable."},
    };
    for (const auto& c : cas) {
        // Each case has its own service, hence its own request log, but folder and vault are
        // shared: the absence of `etat.bin` is also what lets the next case start from an opening
        // and not from a load.
        ServiceE2eFactice s;
        for (const auto& [cle, reponse] : c.script) {
            // Cuts at the first space: "PUT /identite" gives the method "PUT" and the path
            // "/identite".
            const auto blanc = cle.find(' ');
            s.scripter(cle.substr(0, blanc), cle.substr(blanc + 1), reponse);
        }
        EtatE2e e(dossier, coffre,
                  TransportE2e{std::make_shared<execution::http::MoteurHttp>(), s.fichier_ca()});
        auto r = ouvrir_e2e(e, s.base(), "jeton-essai", "compte-1", enregistrer_appareil_maintenant);
        ASSERT_FALSE(r) << c.nom;
        EXPECT_EQ(r.error(), c.texte) << c.nom;
        EXPECT_FALSE(std::filesystem::exists(dossier / "etat.bin")) << c.nom;
        // No link request stays pending, including when the service refused the request itself.
        EXPECT_FALSE(e.ajout_en_attente()) << c.nom;
        // The session is stored before the service is asked, so a failed opening leaves it in the
        // vault.
        EXPECT_TRUE(coffre->contient("session-e2e")) << c.nom;
        // Publishing a master key is acceptable just in the cases that script it; in the others
        // the account's situation is unknown or the account exists, and a new key would compete
        // with its own.
        const bool publication_prevue =
            std::ranges::any_of(c.script, [](const auto& etape) { return etape.first == "PUT /identite"; });
        if (!publication_prevue) {
            for (const auto& q : s.requetes()) {
                EXPECT_FALSE(q.methode == "PUT" && q.chemin == "/identite")
                    << c.nom << ": master key published";
            }
        }
    }
    // Nothing is expected to listen on port 1 of the local machine, so the connection fails at
    // once.
    EtatE2e injoignable(dossier, coffre, TransportE2e{std::make_shared<execution::http::MoteurHttp>(), {}});
    EXPECT_EQ(
        ouvrir_e2e(injoignable, "https://127.0.0.1:1", "j", "c", enregistrer_appareil_maintenant).error(),
        "Service injoignable. Réessayez dans un instant.");
    // A service whose certificate this station does not trust: the full text, nothing sent.
    ServiceE2eFactice etranger;
    // The certificate file of the fake service is left out. The message must differ from the one
    // for an unreachable service, since trying again would not help.
    EtatE2e mefiant(dossier, coffre, TransportE2e{std::make_shared<execution::http::MoteurHttp>(), {}});
    EXPECT_EQ(ouvrir_e2e(mefiant, etranger.base(), "j", "c", enregistrer_appareil_maintenant).error(),
              "Certificat du service refusé : connexion non sûre, rien n'a été envoyé.");
    EXPECT_TRUE(etranger.requetes().empty());
}

TEST_F(Ouverture, IdentifiantDeCompteEchappeDansLaRequete) {
    (void)ouvrir("a&comptes=b/../x");
    ASSERT_FALSE(service.requetes().empty());
    // "&" becomes %26, "=" %3D and "/" %2F, while the dots stay. Unescaped, the "&" would start a
    // second `comptes` parameter and ask for another account.
    EXPECT_EQ(service.requetes()[0].chemin, "/identite?comptes=a%26comptes%3Db%2F..%2Fx");
}

TEST_F(Ouverture, SessionDuCompte) {
    struct Cas {
        SessionCompte session;
        std::string texte;
    };
    // The three values are checked in this order: address, token, account. The first one missing
    // decides the message, and an incomplete session is not stored.
    const std::vector<Cas> cas{
        {{std::nullopt, std::nullopt, std::nullopt}, "Service introuvable."},
        {{"https://b", std::nullopt, std::nullopt}, "Connectez-vous d'abord avec votre numéro."},
        {{"https://b", "j", std::nullopt}, "Compte inconnu : reconnectez-vous."},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(ouvrir_e2e_session(*etat, c.session, enregistrer_appareil_maintenant).error(), c.texte);
        EXPECT_FALSE(coffre->contient("session-e2e")) << c.texte;
    }
    // An empty object is still an entry in the directory: the account counts as known, so this
    // device asks to be linked and no identity is created.
    service.scripter("GET", "/identite?comptes=compte-1", {200, R"({"annuaire":[{}]})"});
    service.scripter("POST", "/appareils/demandes", {200, R"({"id":"d"})"});
    auto r = ouvrir_e2e_session(*etat, {service.base(), "jeton-essai", "compte-1"},
                                enregistrer_appareil_maintenant);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->etat, "a_relier");
}

class Enregistrement : public ::testing::Test {
  protected:
    // Builds a space in memory, without folder or vault, because `enregistrer_appareil` is called
    // here directly.
    EspacePersonnel espace(bool graine_maitresse = true) {
        EspacePersonnel e(chiffrement::nouveau_client_avec_cle_maitresse("compte-1", "app_1"),
                          ConnexionE2e{service.base(), "jeton-essai",
                                       TransportE2e{std::make_shared<execution::http::MoteurHttp>(),
                                                    service.fichier_ca()}});
        // Leaves the client as on a device that does not hold the master key; the attestation made
        // with that key stays in place.
        if (!graine_maitresse) e.client.cle_maitre.reset();
        return e;
    }

    ServiceE2eFactice service;
};

TEST_F(Enregistrement, StockEtPaquets) {
    service.scripter("PUT", "/identite", {200, ""});
    service.scripter("POST", "/appareils", {200, ""});
    service.scripter("POST", "/keypackages", {200, ""});
    struct Cas {
        std::string stock;
        std::size_t paquets;  // 0: no publication
    };
    // From 10 packages up nothing is published. Below that the stock is brought back to 30 and a
    // last-resort package is added: 9 in stock gives 21 + 1 = 22. Negative, fractional, textual or
    // missing values count as an empty stock, 30 + 1 = 31.
    const std::vector<Cas> cas{{R"({"enStock":10})", 0},
                               {R"({"enStock":9})", 22},
                               {R"({"enStock":0})", 31},
                               {R"({"enStock":-1})", 31},
                               {R"({"enStock":2.5})", 31},
                               {R"({"enStock":"5"})", 31},
                               {"{}", 31},
                               {"", 31}};
    for (const auto& c : cas) {
        // Each turn replaces the previous answer for the same path.
        service.scripter("GET", "/keypackages/app_1/stock", {200, c.stock});
        auto e = espace();
        const auto avant = service.requetes().size();
        ASSERT_TRUE(enregistrer_appareil(e, 1'800'000'000)) << c.stock;
        const auto requetes = service.requetes();
        if (c.paquets == 0) {
            // Identity, device and stock are sent or read at each registration; the fourth
            // request, the packages, depends on the stock.
            EXPECT_EQ(requetes.size() - avant, 3u) << c.stock;
            continue;
        }
        ASSERT_EQ(requetes.size() - avant, 4u) << c.stock;
        const auto corps = nlohmann::json::parse(requetes.back().corps);
        EXPECT_EQ(corps["appareilId"], "app_1");
        ASSERT_EQ(corps["keypackages"].size(), c.paquets) << c.stock;
        // Exactly one last-resort package, in last place, whatever the number of ordinary ones.
        std::size_t derniers = 0;
        for (const auto& p : corps["keypackages"])
            derniers += p["dernierRecours"].get<bool>() ? 1 : 0;
        EXPECT_EQ(derniers, 1u);
        EXPECT_TRUE(corps["keypackages"].back()["dernierRecours"].get<bool>());
    }
}

TEST_F(Enregistrement, SansGraineSansAttestationEtRefus) {
    service.scripter("POST", "/appareils", {409, ""});
    // A stock of 12 is above the threshold, so no package answer needs to be scripted.
    service.scripter("GET", "/keypackages/app_1/stock", {200, R"({"enStock":12})"});
    auto sans_graine = espace(false);
    ASSERT_TRUE(enregistrer_appareil(sans_graine, 1'800'000'000)) << "409 on the device record is a success";
    EXPECT_EQ(service.requetes().front().chemin, "/appareils") << "no master seed: no PUT /identite";

    auto sans_attestation = espace();
    // Without the attestation, other devices could not tie this one to its account, so the
    // registration stops before the first request.
    sans_attestation.client.attestation.reset();
    const auto avant = service.requetes().size();
    auto r = enregistrer_appareil(sans_attestation, 1'800'000'000);
    ASSERT_FALSE(r);
    EXPECT_EQ(message_erreur_service(r.error()), "appareil non attesté par la clé maîtresse de son compte");
    EXPECT_EQ(service.requetes().size(), avant);

    // Replaces the 409 above: of the two refusals of the device record, 400 is a real failure and
    // is reported with the service's reason.
    service.scripter("POST", "/appareils", {400, R"({"erreur":"appareil"})"});
    auto refuse = espace(false);
    EXPECT_EQ(message_erreur_service(enregistrer_appareil(refuse, 1'800'000'000).error()),
              "Refusé par le service (400 appareil).");
}

}  // namespace
}  // namespace tarvenn::e2e
