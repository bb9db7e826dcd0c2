// JSON from outside nested far deeper than the reader takes: every entry point answers as it does for a text
// that is not JSON at all, without building the tree, and still reads nesting just under the limit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "cadre/fenetre.h"
#include "commun/json_analyse.h"
#include "compte/derivation_code.h"
#include "compte/passage_api.h"
#include "compte/session.h"
#include "dorsaline/requete_relais.h"
#include "e2e/coffre_essai.h"
#include "e2e/fichiers_e2e.h"
#include "e2e/transport_e2e.h"
#include "fakes/e2e/service_e2e_factice.h"
#include "fakes/json_imbrique.h"
#include "messagerie/outils_messagerie.h"
#include "moteur/message_moteur.h"
#include "standard/erreurs_standard.h"
#include "standard/fichier_annuaire.h"
#include "visio/erreurs_visio.h"

namespace tarvenn {
namespace {

constexpr std::size_t tres_profond = 50000;

// `gabarit` with its "@" replaced by `n` nested arrays (or objects under the key "a") around 0.
std::string imbriquer(std::string_view gabarit, std::size_t n, bool objets) {
    std::string texte(gabarit);
    texte.replace(texte.find('@'), 1, essai::json_imbrique(n, objets));
    return texte;
}

// Containers already open where the template's "@" stands.
std::size_t profondeur_du_gabarit(std::string_view gabarit) {
    std::size_t ouverts = 0;
    for (char c : gabarit.substr(0, gabarit.find('@'))) {
        if (c == '{' || c == '[') ++ouverts;
        if (c == '}' || c == ']') --ouverts;
    }
    return ouverts;
}

struct Entree {
    const char* nom;
    const char* gabarit;                                // a text the entry point reads, "@" a nested value
    std::function<std::string(std::string_view)> lire;  // what the entry point makes of a text
};

std::string lu_ou(bool lu, std::string_view sinon) {
    return lu ? "lu" : std::string(sinon);
}

TEST(JsonProfond, ChaqueEntreeRefuseCommeUnTexteIllisible) {
    e2e::essai::CoffreEssai coffre;
    const auto par_le_coffre = [&coffre](std::string_view nom, auto lire) {
        return [&coffre, nom = std::string(nom), lire](std::string_view texte) {
            (void)coffre.ecrire_secret(nom, texte);
            return lire(coffre);
        };
    };
    const Entree entrees[] = {
        {"arguments du pont", R"({"numero":"0102030405","x":@})",
         [](std::string_view t) { return lu_ou(!cadre::arguments_du_pont(t).is_null(), "null"); }},
        {"erreur du standard", R"({"erreur":"destinataire inconnu","x":@})",
         [](std::string_view t) { return standard::erreur_reponse_standard(404, t).message; }},
        {"erreur de la visio", R"({"erreur":"Salle pleine","x":@})",
         [](std::string_view t) { return visio::erreur_visio(409, t).message; }},
        {"réponse de la messagerie", R"({"message":{"x":@}})",
         [](std::string_view t) { return lu_ou(!messagerie::corps_json(t).is_null(), "null"); }},
        {"contact de Dorsaline", R"({"statut":"inconnu","x":@})",
         [](std::string_view t) {
             auto c = dorsaline::lire_contact_brut(t);
             return lu_ou(c.has_value(), c ? "" : c.error());
         }},
        {"refus de Dorsaline", R"({"error":"Clé refusée","x":@})",
         [](std::string_view t) {
             return dorsaline::verifier_reponse_relais({400, std::string(t), std::nullopt}).error().message;
         }},
        {"dialogue du moteur", R"({"response":true,"ok":true,"data":"","token":"t1","x":@})",
         [](std::string_view t) {
             return lu_ou(std::holds_alternative<moteur::ReponseRecue>(moteur::lire_message(t)), "ignoré");
         }},
        {"passage de l'API des comptes", R"({"x":@})",
         [](std::string_view t) { return lu_ou(!compte::corps_json(t).is_null(), "null"); }},
        {"session rangée", R"({"jeton":"abcdefghijklmnopqrstu","x":@})",
         [](std::string_view t) { return lu_ou(compte::lire_session_rangee(t).has_value(), "aucune"); }},
        {"essais du code", R"({"erreurs":1,"restant_ms":0,"repere_ms":null,"x":@})",
         [](std::string_view t) { return lu_ou(compte::lire_essais(t).has_value(), "aucun"); }},
        {"annuaire gardé", R"({"version":"v7","x":@})",
         [](std::string_view t) { return standard::lire_annuaire_garde(t).version; }},
        {"session de bout en bout", R"({"base":"https://127.0.0.1","jeton":"j","x":@})",
         par_le_coffre(e2e::nom_session_e2e,
                       [](Coffre& c) {
                           auto s = e2e::charger_session_e2e(c);
                           return lu_ou(s.has_value(), s ? "" : s.error());
                       })},
        {"clés de bout en bout", R"({"x":@})",
         par_le_coffre(e2e::nom_cles_e2e,
                       [](Coffre& c) {
                           auto k = e2e::charger_cles_e2e(c);
                           return lu_ou(k.has_value(), k ? "" : k.error());
                       })},
    };
    for (const auto& e : entrees) {
        SCOPED_TRACE(e.nom);
        const std::string illisible = e.lire("pas du json");
        const std::size_t juste = commun::profondeur_json_max - profondeur_du_gabarit(e.gabarit);
        for (const bool objets : {false, true}) {
            EXPECT_EQ(e.lire(imbriquer(e.gabarit, tres_profond, objets)), illisible) << objets;
            EXPECT_EQ(e.lire(imbriquer(e.gabarit, juste + 1, objets)), illisible) << objets;
            EXPECT_NE(e.lire(imbriquer(e.gabarit, juste, objets)), illisible) << objets;
        }
    }
}

// The end-to-end service's answers, as the transport hands them to every e2e command.
TEST(JsonProfond, ReponseDuServiceDeBoutEnBout) {
    fakes::ServiceE2eFactice service;
    const e2e::ConnexionE2e connexion{
        service.base(), "jeton-essai",
        e2e::TransportE2e{std::make_shared<execution::http::MoteurHttp>(), service.fichier_ca()}};
    const char* gabarit = R"({"identite":@})";
    const std::size_t juste = commun::profondeur_json_max - 1;
    service.scripter("GET", "/profond", {200, imbriquer(gabarit, tres_profond, false), "application/json"});
    service.scripter("GET", "/juste", {200, imbriquer(gabarit, juste, true), "application/json"});

    const auto profond = e2e::requete_service_e2e(connexion, "GET", "/profond");
    ASSERT_TRUE(profond) << profond.error();
    EXPECT_EQ(profond->statut, 200);
    EXPECT_TRUE(profond->corps.is_null());
    const auto lu = e2e::requete_service_e2e(connexion, "GET", "/juste");
    ASSERT_TRUE(lu) << lu.error();
    EXPECT_TRUE(lu->corps.contains("identite"));
}

}  // namespace
}  // namespace tarvenn
