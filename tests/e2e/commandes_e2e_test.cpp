// The e2e_ commands through the dispatcher: registration, results and the account session glue.
#include "e2e/commandes_e2e.h"

#include <gtest/gtest.h>

#include <future>

#include "compte/session.h"
#include "e2e/coffre_essai.h"
#include "e2e/enregistrement_appareil.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/e2e/service_e2e_factice.h"

namespace tarvenn::e2e {
namespace {

// Drives the commands inside the test process: a test registers them on a dispatcher, and appeler
// then sends one and blocks until its answer arrives. The fixture shares one vault, one state and
// one fake service, so a test can seed a secret or script a reply and check the effect on the same
// objects. Registration comes before the first call, since the dispatcher does not handle a name
// it was not given. One test registers without an account, the other with one.
struct CommandesE2e : ::testing::Test {
    // This body runs before any member is destroyed, so the runtime is told to stop while the
    // dispatcher, state and service still exist.
    ~CommandesE2e() override { runtime.arreter(); }

    // The answer, or none when the command is not handled.
    std::optional<cadre::ReponseCommande> appeler(const std::string& nom,
                                                  commun::Json corps = commun::Json::object()) {
        // The callback holds its own share of the promise, so the answer may come during traiter
        // or later. Capturing the std::promise itself would make the lambda impossible to copy.
        auto promesse = std::make_shared<std::promise<cadre::ReponseCommande>>();
        auto avenir = promesse->get_future();
        if (!repartiteur.traiter({"main", nom, std::move(corps)},
                                 [promesse](cadre::ReponseCommande r) { promesse->set_value(std::move(r)); }))
            return std::nullopt;
        // Waits without a time limit, so a handled command has to call its callback, and exactly
        // once: a second set_value would throw.
        return avenir.get();
    }

    fakes::ServiceE2eFactice service;
    fakes::DossierTemporaire temporaire;
    std::shared_ptr<essai::CoffreEssai> coffre = std::make_shared<essai::CoffreEssai>();
    // Built from the service, the folder and the vault above. Members are initialised in
    // declaration order, so those have to stay declared before it.
    EtatE2ePartage e2e = std::make_shared<EtatE2e>(
        temporaire.chemin() / "e2e", coffre,
        TransportE2e{std::make_shared<execution::http::MoteurHttp>(), service.fichier_ca()});
    execution::Runtime runtime;
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    // Takes the two members above, so it is declared after them and destroyed before them.
    commandes::Repartiteur repartiteur{etats, runtime};
};

TEST_F(CommandesE2e, SansEnregistrementSeulLEffacement) {
    // With no account given, erasing the local data is still registered while opening is not; both
    // halves are checked below.
    enregistrer_commandes_e2e(repartiteur, e2e, nullptr);
    coffre->secrets["session-e2e"] = "s";
    auto r = appeler("e2e_effacer_local");
    // There are two layers: the optional says whether the command was handled, the expected inside
    // it whether it succeeded.
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(**r, commun::Json());
    EXPECT_FALSE(coffre->contient("session-e2e"));
    EXPECT_EQ(e2e->generation(), 1u);
    EXPECT_FALSE(appeler("e2e_ouvrir", {{"base", "b"}, {"jeton", "j"}, {"compteId", "c"}}));
}

TEST_F(CommandesE2e, OuvertureParArgumentsOuParSessionDuCompte) {
    compte::ConfigurationCompte configuration;
    configuration.base_api = service.base();
    auto compte =
        std::make_shared<compte::EtatCompte>(configuration, std::make_shared<execution::http::MoteurHttp>());
    repartiteur.gerer_etat('c', [] { return true; });  // declared by the core's commands at start-up
    enregistrer_commandes_e2e(repartiteur, e2e, compte, enregistrer_appareil_maintenant);
    // Both replies have to be scripted before opening: the directory holds one empty identity for
    // the account, and the request to add a device is accepted, which leads to "a_relier".
    service.scripter("GET", "/identite?comptes=compte-1", {200, R"({"annuaire":[{}]})"});
    service.scripter("POST", "/appareils/demandes", {200, R"({"id":"d"})"});

    auto r =
        appeler("e2e_ouvrir", {{"base", service.base()}, {"jeton", "jeton-essai"}, {"compteId", "compte-1"}});
    ASSERT_TRUE(r && *r) << (r ? r->error() : "non traitée");
    EXPECT_EQ((**r)["etat"], "a_relier");
    // Checks the position as well as the value: etat has to be the first key when the answer is
    // iterated.
    EXPECT_EQ(r->value().begin().key(), "etat");

    // No account session has been put in the vault yet, so the command is handled but refused. The
    // same call succeeds once "session-mobile" is stored.
    auto sans_session = appeler("e2e_ouvrir_session");
    ASSERT_TRUE(sans_session);
    EXPECT_EQ(sans_session->error(), "Connectez-vous d'abord avec votre numéro.");

    coffre->secrets["session-mobile"] = compte::json_session_rangee({"jeton-essai", "compte-1"});
    auto s = appeler("e2e_ouvrir_session");
    ASSERT_TRUE(s && *s) << (s ? s->error() : "non traitée");
    EXPECT_EQ((**s)["etat"], "a_relier");
    EXPECT_EQ(service.requetes().back().autorisation, "Bearer jeton-essai");
}

}  // namespace
}  // namespace tarvenn::e2e
