// The phone API client against the fake phone API: station headers, occupant tokens, the ended-session mark,
// redirects returned as they are, entity tags, the default base and the status-to-French table.
#include "essai_standard.h"
#include "standard/jetons_occupant.h"
#include "standard/route_poste.h"

namespace tarvenn::standard {
namespace {

class ClientStandardTest : public EssaiStandard {
  protected:
    ResultatStandard envoyer(const std::string& methode, const std::string& chemin) {
        auto lien = lien_standard(*client);
        EXPECT_TRUE(lien.has_value());
        auto requete =
            preparer_requete_standard(client_http_standard(*client, false), methode, lien->base + chemin);
        return executer(envoyer_requete_standard(std::move(requete), lien->compte));
    }
};

TEST_F(ClientStandardTest, SansCompteAucunLien) {
    EXPECT_FALSE(lien_standard(*client).has_value());
    relier();
    auto lien = lien_standard(*client);
    ASSERT_TRUE(lien.has_value());
    EXPECT_EQ(lien->base, api.base());
    EXPECT_EQ(lien->compte.utilisateur, "poste-12");
}

TEST_F(ClientStandardTest, EntetesDuPosteEtAgentUtilisateur) {
    relier("poste-12", "s3cr3t é");
    api.ajouter("GET /postes/fiche", {200, R"({"a":1})", "application/json", {{"ETag", "W/\"v1\""}}});
    auto r = envoyer("GET", "/postes/fiche");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statut, 200);
    EXPECT_EQ(r->corps, R"({"a":1})");
    EXPECT_EQ(r->etag, "W/\"v1\"");
    auto recue = api.recues().back();
    EXPECT_EQ(recue.entete("authorization"), "Basic cG9zdGUtMTI6czNjcjN0IMOp");
    EXPECT_EQ(recue.entete("user-agent"), "Tarvenn-Phone/0.2.12");
    EXPECT_FALSE(recue.a_entete("x-occupant-poste"));
}

TEST_F(ClientStandardTest, JetonOccupantBornesEtRetrait) {
    relier("poste-jetons");
    struct Cas {
        std::string jeton;
        bool garde;
    };
    const std::vector<Cas> cas = {{std::string(16, 'a'), true},  {std::string(15, 'a'), false},
                                  {std::string(256, '~'), true}, {std::string(257, 'a'), false},
                                  {"abcdefgh ijklmnop", false},  {std::string(20, '!'), true}};
    for (const auto& c : cas) {
        retenir_jeton_occupant("poste-jetons", std::string(40, 'z'));
        retenir_jeton_occupant("poste-jetons", c.jeton);
        // An invalid token removes the one held before.
        EXPECT_EQ(jeton_occupant("poste-jetons"), c.garde ? std::optional(c.jeton) : std::nullopt) << c.jeton;
        auto r = envoyer("GET", "/postes/fiche");
        ASSERT_TRUE(r.has_value());
        auto recue = api.recues().back();
        EXPECT_EQ(recue.entete("x-occupant-poste"), c.garde ? c.jeton : "") << c.jeton;
    }
    retenir_jeton_occupant("poste-jetons", std::nullopt);
}

TEST_F(ClientStandardTest, SessionOccupantTermineeSeulementAvecMotifOccupant) {
    relier("poste-session");
    struct Cas {
        std::string corps;
        bool terminee;
    };
    const std::vector<Cas> cas = {{R"({"motif":"occupant_"})", true},
                                  {R"({"motif":"occupant_expire"})", true},
                                  {R"({"motif":"occupant"})", false},
                                  {"pas du JSON", false},
                                  {R"(["occupant_x"])", false}};
    for (const auto& c : cas) {
        retenir_jeton_occupant("poste-session", std::string(32, 'j'));
        api.ajouter("GET /postes/fiche", {401, c.corps});
        auto r = envoyer("GET", "/postes/fiche");
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->statut, 401);
        EXPECT_EQ(jeton_occupant("poste-session").has_value(), !c.terminee) << c.corps;
        EXPECT_EQ(prendre_fin_session_occupant("poste-session"), c.terminee) << c.corps;
        EXPECT_EQ(
            erreur_reponse_standard(401, c.corps).message,
            c.terminee
                ? "Votre session sur ce poste est terminée : identifiez-vous de nouveau."
                : "Le standard ne reconnaît plus ce poste : refaites l'appairage avec un nouveau code.");
    }
    retenir_jeton_occupant("poste-session", std::nullopt);
}

TEST_F(ClientStandardTest, RedirectionRendueSansEtreSuivie) {
    relier();
    api.ajouter("GET /postes/fiche", {302, "", "text/plain", {{"Location", api.base() + "/ailleurs"}}});
    auto r = envoyer("GET", "/postes/fiche");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statut, 302);
    EXPECT_TRUE(api.recues("/ailleurs").empty());
}

TEST_F(ClientStandardTest, EtagNonAsciiAbsentEtTransportInjoignable) {
    relier();
    api.ajouter("GET /postes/fiche", {200, "{}", "application/json", {{"ETag", "\"v\xC3\xA9\""}}});
    auto r = envoyer("GET", "/postes/fiche");
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->etag.has_value());

    auto requete = preparer_requete_standard(client_http_standard(*client, false), "GET",
                                             "https://127.0.0.1:1/postes/fiche");
    auto echec = executer(envoyer_requete_standard(std::move(requete), CompteStandard{"s", "u", "m"}));
    ASSERT_FALSE(echec.has_value());
    EXPECT_EQ(echec.error(), erreur_standard_injoignable());
    auto http_simple = preparer_requete_standard(client_http_standard(*client, false), "GET",
                                                 "http://127.0.0.1:1/postes/fiche");
    EXPECT_FALSE(http_simple.valide);
}

TEST_F(ClientStandardTest, CertificatHorsDeLaConfianceRefuse) {
    fakes::ServeurHttpsFactice etranger;  // the client trusts the phone API's authority, not this one's
    etranger.demarrer();
    auto requete =
        preparer_requete_standard(client_http_standard(*client, false), "GET", etranger.url("/postes/fiche"));
    auto echec = executer(envoyer_requete_standard(std::move(requete), CompteStandard{"s", "u", "m"}));
    ASSERT_FALSE(echec.has_value());
    EXPECT_EQ(echec.error().message,
              "Le certificat du standard est refusé : connexion non sûre, rien n'a été envoyé.");
    EXPECT_FALSE(echec.error().statut.has_value());
}

TEST(BaseApiParDefaut, DeriveeDeLAdresseAppairage) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cas = {
        {"https://api.tarvenn.example/postes/appairage", "https://api.tarvenn.example"},
        {"https://api.tarvenn.example:8443/postes/appairage", "https://api.tarvenn.example:8443"},
        {"http://api.tarvenn.example/postes/appairage", std::nullopt},
        {"https://moi@api.tarvenn.example/postes/appairage", std::nullopt},
        {"pas une adresse", std::nullopt}};
    for (const auto& [adresse, base] : cas) {
        ConfigurationStandard c;
        c.adresse_appairage = adresse;
        EXPECT_EQ(base_api_par_defaut(c), base) << adresse;
    }
}

TEST(ErreurReponseStandard, TableDesStatuts) {
    struct Cas {
        uint16_t statut;
        std::string corps;
        std::string message;
    };
    const std::vector<Cas> cas = {
        {400, "", "Demande refusée par le standard (texte vide ou illisible)."},
        {404, R"({"erreur":"destinataire et organisation"})",
         "Destinataire inconnu (ou d'un autre cabinet)."},
        {404, R"({"erreur":"organisation absente"})", "Cabinet inconnu de ce poste."},
        {404, "<html></html>", "Cette fonction n'est pas encore en service sur le standard."},
        {409, R"({"motif":"sante_sans_hds"})",
         "Messagerie fermée pour cet établissement de santé : aucun message n'est écrit tant que "
         "l'hébergement des données de santé n'est pas en service."},
        {409, R"({"erreur":"aucun poste ici"})",
         "Aucun poste ne reçoit ce message : le destinataire n'a pas de poste."},
        {409, R"({"erreur":"aucune agence"})",
         "Ce poste n'est rattaché à aucune agence : demandez au cabinet de le rattacher."},
        {409, R"({"motif":"autre","erreur":7})", "Le standard a répondu 409."},
        {413, "", "Message trop long (2 000 caractères au plus)."},
        {429, "", "Trop de demandes au standard : nouvel essai dans une minute."},
        {503, "", "Le standard démarre : nouvel essai dans un instant."},
        {418, "", "Le standard a répondu 418."}};
    for (const auto& c : cas) {
        auto e = erreur_reponse_standard(c.statut, c.corps);
        EXPECT_EQ(e.message, c.message) << c.statut << " " << c.corps;
        EXPECT_EQ(e.statut, c.statut);
    }
}

}  // namespace
}  // namespace tarvenn::standard

namespace tarvenn::standard {
namespace {

// The account module's station road goes through the phone API's client with the station's own headers.
class RoutePosteTest : public EssaiStandard {};

TEST_F(RoutePosteTest, RouteDuPoste) {
    RoutePosteStandard route(client);
    EXPECT_FALSE(route.base_lien());
    EXPECT_FALSE(route.entetes());
    relier("poste-12", "s3cr3t");
    EXPECT_EQ(route.base_lien(), api.base());
    ASSERT_TRUE(route.entetes());
    EXPECT_EQ(route.entetes()->front(),
              (std::pair<std::string, std::string>{"authorization", "Basic cG9zdGUtMTI6czNjcjN0"}));

    api.ajouter("POST /postes/v2/notes", {201, R"({"id":"n1"})", "application/json", {}});
    execution::http::RequeteHttp requete;
    requete.methode = "POST";
    requete.url = api.base() + "/postes/v2/notes";
    requete.corps = R"({"texte":"x"})";
    requete.type_contenu = "application/json";
    auto r = executer(route.envoyer(std::move(requete)));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->statut, 201);
    auto recue = api.recues().back();
    EXPECT_EQ(recue.entete("authorization"), "Basic cG9zdGUtMTI6czNjcjN0");
    EXPECT_EQ(recue.corps, R"({"texte":"x"})");

    execution::http::RequeteHttp en_clair;
    en_clair.url = "http://127.0.0.1:1/postes/v2/notes";
    EXPECT_FALSE(executer(route.envoyer(std::move(en_clair))))
        << "the station's credentials never go over http";
}

}  // namespace
}  // namespace tarvenn::standard
