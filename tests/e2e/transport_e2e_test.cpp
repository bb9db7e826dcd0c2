// Transport to the end-to-end service against the fake service over HTTPS on 127.0.0.1.
#include "e2e/transport_e2e.h"

#include <gtest/gtest.h>

#include "e2e/coffre_essai.h"
#include "e2e/etat_e2e.h"
#include "fakes/e2e/service_e2e_factice.h"
#include "fakes/serveur_factice.h"

namespace tarvenn::e2e {
namespace {

using fakes::ServiceE2eFactice;

// Fixture giving a test its own HTTP engine and HTTPS fake service. The service signs with a
// generated authority, so a connection is accepted only because connexion() passes that
// authority's file along with the engine.
class Transport : public ::testing::Test {
  protected:
    // The base is a parameter so that a test can aim the same token and trust at another server or
    // at a malformed address.
    ConnexionE2e connexion(std::string base, std::string jeton = "jeton-essai") {
        return ConnexionE2e{std::move(base), std::move(jeton), TransportE2e{http, service.fichier_ca()}};
    }

    std::shared_ptr<execution::http::MoteurHttp> http = std::make_shared<execution::http::MoteurHttp>();
    ServiceE2eFactice service;
};

// Sends each case twice: requete_service_e2e reports any status it receives as a success, while
// appeler_service_e2e turns the refusals into errors. A 500 therefore passes the first check and
// fails the second call with its French message.
TEST_F(Transport, StatutsEtCorps) {
    struct Cas {
        int statut;
        std::string corps;
        std::string type;
        JsonE2e corps_lu;
        std::string texte;  // through appeler_service_e2e and message_erreur_service; empty = success
    };
    // A body that is not JSON reads as a null JsonE2e, even under status 200. The "erreur" code
    // reaches the message only when the body is an object holding it as a string:
    // {"erreur":"panne"} gives "(500 panne)", while the number 3 or an array gives "(500)". 401
    // and 404 have sentences of their own, and an unfollowed 302 counts as a refusal.
    const std::vector<Cas> cas{
        {200, R"({"a":[1,"x"]})", "application/json", JsonE2e::parse(R"({"a":[1,"x"]})"), ""},
        {204, "", "application/json", JsonE2e(), ""},
        {200, "<html>panne</html>", "text/html", JsonE2e(), ""},
        {500, R"({"erreur":"panne"})", "application/json", JsonE2e::parse(R"({"erreur":"panne"})"),
         "Refusé par le service (500 panne)."},
        {500, R"({"erreur":3})", "application/json", JsonE2e::parse(R"({"erreur":3})"),
         "Refusé par le service (500)."},
        {500, R"(["erreur"])", "application/json", JsonE2e::parse(R"(["erreur"])"),
         "Refusé par le service (500)."},
        {502, "<html>passerelle</html>", "text/html", JsonE2e(), "Refusé par le service (502)."},
        {409, R"({"erreur":"conflit"})", "application/json", JsonE2e::parse(R"({"erreur":"conflit"})"),
         "Refusé par le service (409 conflit)."},
        {401, R"({"erreur":"jeton"})", "application/json", JsonE2e::parse(R"({"erreur":"jeton"})"),
         "Session expirée : reconnectez-vous."},
        {404, "", "application/json", JsonE2e(), "Conversation introuvable."},
        {302, "", "application/json", JsonE2e(), "Refusé par le service (302)."},
    };
    const auto cx = connexion(service.base());
    for (std::size_t i = 0; i < cas.size(); ++i) {
        const auto& c = cas[i];
        const std::string chemin = "/cas/" + std::to_string(i);
        // The index makes the path unique, so a case cannot receive its neighbour's answer; one
        // scripted answer serves both requests below.
        service.scripter("GET", chemin, {c.statut, c.corps, c.type});
        auto brut = requete_service_e2e(cx, "GET", chemin);
        ASSERT_TRUE(brut) << c.statut << ": " << brut.error();
        EXPECT_EQ(brut->statut, c.statut);
        EXPECT_EQ(brut->corps, c.corps_lu) << c.statut << " " << c.corps;
        auto appel = appeler_service_e2e(cx, "GET", chemin);
        if (c.texte.empty()) {
            ASSERT_TRUE(appel) << c.statut;
            EXPECT_EQ(*appel, c.corps_lu);
        } else {
            ASSERT_FALSE(appel) << c.statut;
            EXPECT_EQ(message_erreur_service(appel.error()), c.texte);
        }
    }
}

TEST_F(Transport, AdresseJetonEtCorpsEnvoyes) {
    service.scripter("POST", "/appareils/demandes", {200, R"({"id":"d1"})"});
    JsonE2e corps;
    corps["appareilId"] = "app_1";
    corps["plateforme"] = "linux";
    auto r = requete_service_e2e(connexion(service.base()), "POST", "/appareils/demandes", corps);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->corps["id"], "d1");

    // A base with trailing slashes: the session reader strips them, so one "/" precedes comptes.
    essai::CoffreEssai coffre;
    // The session goes in through the writer and comes back through connecter_service_e2e, so both
    // must agree on the vault key and on the JSON.
    coffre.secrets["session-e2e"] = json_session_e2e({service.base() + "//", "c1", "jeton-essai"});
    auto cx = connecter_service_e2e(coffre, TransportE2e{http, service.fichier_ca()});
    ASSERT_TRUE(cx) << cx.error();
    EXPECT_EQ(cx->base, service.base());
    (void)requete_service_e2e(*cx, "GET", "/identite?comptes=c1");

    // Exactly two requests: connecting reads the vault but sends nothing. The second path was
    // never scripted and its result is dropped, since only what reached the service matters here.
    const auto recues = service.requetes();
    ASSERT_EQ(recues.size(), 2u);
    EXPECT_EQ(recues[0].methode, "POST");
    EXPECT_EQ(recues[0].chemin, "/appareils/demandes");
    EXPECT_EQ(recues[0].autorisation, "Bearer jeton-essai");
    // Compared as parsed JSON, so key order and spacing in the sent text do not matter.
    EXPECT_EQ(JsonE2e::parse(recues[0].corps), corps);
    EXPECT_EQ(recues[1].methode, "GET");
    EXPECT_EQ(recues[1].chemin, "/identite?comptes=c1");
}

// Builds its own service because the one in the fixture is default-constructed and cannot take
// this argument.
TEST(TransportSansJeton, EnTeteBearerVide) {
    ServiceE2eFactice service("");
    service.scripter("GET", "/sauvegarde", {200, R"({"contenu":"x"})"});
    ConnexionE2e cx{service.base(), "",
                    TransportE2e{std::make_shared<execution::http::MoteurHttp>(), service.fichier_ca()}};
    auto r = appeler_service_e2e(cx, "GET", "/sauvegarde");
    ASSERT_TRUE(r);
    ASSERT_EQ(service.requetes().size(), 1u);
    EXPECT_EQ(service.requetes()[0].autorisation,
              "Bearer");  // "Bearer " with its blank trimmed by the server
}

TEST_F(Transport, EchecsDeTransport) {
    // Answers 200 to any GET, so the plain http case below would succeed, and fail the test, if
    // the transport accepted that scheme.
    fakes::ServeurHttpFactice clair;
    clair.routes().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    clair.demarrer();
    struct Cas {
        std::string base;
        std::string methode;
        std::string texte;
    };
    // A refused scheme, a missing address, a closed port and an unclosed IPv6 bracket share one
    // text. The last two rows use a live address, so only the method can be at fault.
    const std::vector<Cas> cas{
        {clair.url(""), "GET", "service injoignable"},  // plain http: nothing is sent
        {"", "GET", "service injoignable"},
        {"https://127.0.0.1:1", "GET", "service injoignable"},
        {"https://[::1", "GET", "service injoignable"},
        {service.base(), "GE T", "invalid HTTP method"},
        {service.base(), "", "invalid HTTP method"},
    };
    for (const auto& c : cas) {
        auto r = requete_service_e2e(connexion(c.base), c.methode, "/identite");
        ASSERT_FALSE(r) << c.base;
        EXPECT_EQ(r.error(), c.texte) << c.base;
        // The calling form must carry the same text, wrapped as Injoignable rather than as a
        // refusal by the service.
        auto appel = appeler_service_e2e(connexion(c.base), c.methode, "/identite");
        ASSERT_FALSE(appel);
        EXPECT_EQ(appel.error(),
                  (chiffrement::ErreurService{chiffrement::ErreurService::Injoignable{c.texte}}));
    }
    // Only the two bad-method rows could have reached this service, so an empty list shows that
    // the method is checked before anything is sent.
    EXPECT_TRUE(service.requetes().empty());
    // Injoignable covers two situations told apart by its text: the certificate text gets its own
    // sentence, because retrying would not help there.
    EXPECT_EQ(message_erreur_service({chiffrement::ErreurService::Injoignable{"service injoignable"}}),
              "Service injoignable. Réessayez dans un instant.");
    EXPECT_EQ(
        message_erreur_service({chiffrement::ErreurService::Injoignable{"certificat du service refusé"}}),
        "Certificat du service refusé : connexion non sûre, rien n'a été envoyé.");
    EXPECT_EQ(message_erreur_service({chiffrement::ErreurService::Chiffrement{
                  chiffrement::ErreurChiffrement{chiffrement::GenreErreur::Format, "base64"}}}),
              "format invalide : base64");
}

TEST(SessionE2e, LectureDuCoffre) {
    struct Cas {
        std::optional<std::string> valeur;
        // Holds the expected base when ok is true and the expected error text otherwise.
        std::string base_ou_erreur;
        std::string jeton;
        bool ok;
    };
    // Only a missing entry or text that is not JSON fails. A field that is absent or of the wrong
    // type does not: {"base":3,"compte":"c"} still loads.
    const std::vector<Cas> cas{
        {std::nullopt, "Aucune session : connectez-vous à l'espace Personnel.", "", false},
        {"pas du json", "session illisible", "", false},
        {R"({"base":"https://a.example///","compte":"c","jeton":"j"})", "https://a.example", "j", true},
        {R"({"base":3,"compte":"c"})", "", "", true},
        {R"({"jeton":"j"})", "", "j", true},
    };
    for (const auto& c : cas) {
        essai::CoffreEssai coffre;
        if (c.valeur) coffre.secrets["session-e2e"] = *c.valeur;
        auto lu = charger_session_e2e(coffre);
        ASSERT_EQ(lu.has_value(), c.ok) << c.valeur.value_or("(rien)");
        if (c.ok) {
            EXPECT_EQ(lu->base, c.base_ou_erreur);
            EXPECT_EQ(lu->jeton, c.jeton);
        } else {
            EXPECT_EQ(lu.error(), c.base_ou_erreur);
        }
    }
    // A vault that cannot be read gives its own error, so the user is not told to sign in again
    // when a session may exist.
    essai::CoffreEssai verrouille;
    verrouille.lecture_en_erreur = true;
    EXPECT_EQ(charger_session_e2e(verrouille).error(), "trousseau verrouillé");
    EXPECT_EQ(json_session_e2e({"https://b/", "c1", "t"}),
              R"({"base":"https://b/","compte":"c1","jeton":"t"})");
}

TEST_F(Transport, CertificatHorsDeLaConfianceRefuse) {
    fakes::ServeurHttpsFactice etranger;  // the connection trusts the service's authority, not this one's
    etranger.demarrer();
    auto r = requete_service_e2e(connexion(etranger.url("")), "GET", "/identite");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "certificat du service refusé");
    // The refusal must survive the calling form too, so that the user reads about the certificate
    // and not about an unreachable service.
    auto appel = appeler_service_e2e(connexion(etranger.url("")), "GET", "/identite");
    ASSERT_FALSE(appel);
    EXPECT_EQ(message_erreur_service(appel.error()),
              "Certificat du service refusé : connexion non sûre, rien n'a été envoyé.");
}

}  // namespace
}  // namespace tarvenn::e2e
