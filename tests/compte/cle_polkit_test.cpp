// The device key's signature behind the real owner confirmation: the system's services ask a mock of the
// authorisation service (python3-dbusmock's template) on a private system bus; allowed, refused, and no
// service at all (then no signature is possible).
#include "coeur/coffre_memoire.h"
#include "commun/base64.h"
#include "compte/commandes_compte.h"
#include "compte/services_cle.h"
#include "execution/horloge_manuelle.h"
#include "fakes/processus_essai.h"
#include "natif/etat_natif.h"
#include "natif/services_linux.h"

#include <gtest/gtest.h>

#include <future>

namespace tarvenn::compte {
namespace {

using commun::Json;

// Starts a private message bus for each test and has the Linux services use it as their system
// bus, so that a mock authorisation service decides whether a signature is allowed. Requests go
// through the real dispatcher to services that add a software key, kept in an in-memory vault, to
// the Linux ones. A test first chooses whether the mock runs and what it allows, then reads the
// command's reply. Everything is skipped where the needed programs are absent.
constexpr const char* action = "re.tarvenn.phone.confirmer-identite";

class CleAppareilPolkit : public testing::Test {
  protected:
    void SetUp() override {
        const auto demon = essai::programme("dbus-daemon");
        gdbus_ = essai::programme("gdbus");
        python_ = essai::programme("python3");
        // Finding the interpreter is not enough: the import is run to learn whether the mock
        // module is installed.
        if (!demon || !gdbus_ || !python_ || !essai::sortie_de({*python_, "-c", "import dbusmock"}))
            GTEST_SKIP() << "dbus-daemon, gdbus ou python3-dbusmock absent : pas de bus privé";
        adresse_ = "unix:path=" + (dossier_.chemin() / "bus").string();
        // The session configuration lets an ordinary process own any bus name, which the mock
        // needs in order to take the authorisation service's name. Without forking, the daemon
        // stays the very process that demon_ holds.
        demon_ = essai::Fils(essai::lancer({*demon, "--session", "--nofork", "--address=" + adresse_}));
        // A launched daemon may not be listening yet, so the set-up polls until the bus answers a
        // call.
        ASSERT_TRUE(essai::attendre_que([&] {
            return appeler("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId", {})
                .has_value();
        }));
        natif::ConfigurationServices configuration;
        // Deadlines follow the manual clock, which nothing here advances, so a slow machine cannot
        // make a confirmation time out.
        configuration.echeances = natif::echeances_sur_horloge(horloge, runtime.contexte().get_executor());
        configuration.adresse_bus_systeme = adresse_;
        auto systeme = std::make_shared<natif::ServicesLinux>(configuration);
        etats->placer(
            std::make_shared<natif::EtatNatif>(std::make_shared<ServicesAvecCleLogicielle>(systeme, coffre)));
        enregistrer_commandes_cle_appareil(repartiteur);
    }
    // Stops the runtime before any member is destroyed. The clock, vault, states and dispatcher
    // are declared after the runtime and so go first; a task still running would otherwise use
    // them after their end.
    ~CleAppareilPolkit() override { runtime.arreter(); }

    // The tool is told to use the system bus while the environment variable redirects that bus to
    // the private address, so the machine's real one is not touched.
    std::optional<std::string> appeler(const std::string& destination, const std::string& chemin,
                                       const std::string& methode,
                                       const std::vector<std::string>& arguments) {
        std::vector<std::string> a = {*gdbus_,         "call", "--system", "--dest", destination,
                                      "--object-path", chemin, "--method", methode};
        a.insert(a.end(), arguments.begin(), arguments.end());
        return essai::sortie_de(a, {"DBUS_SYSTEM_BUS_ADDRESS=" + adresse_});
    }

    bool demarrer_mock() {
        mock_ = essai::Fils(essai::lancer({*python_, "-m", "dbusmock", "--system", "-t", "polkitd"},
                                          {"DBUS_SYSTEM_BUS_ADDRESS=" + adresse_}));
        // Waits for the name to have an owner: a signing request sent between the launch and that
        // moment would still find no service.
        return essai::attendre_que([&] {
            auto r = appeler("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.NameHasOwner", {"org.freedesktop.PolicyKit1"});
            return r && r->find("true") != std::string::npos;
        });
    }

    std::string executer(const std::string& commande, Json corps = Json::object()) {
        // The callback shares ownership of the promise because this function may give up after 30
        // real seconds; a late reply then still has a valid promise to fill.
        auto promesse = std::make_shared<std::promise<cadre::ReponseCommande>>();
        auto futur = promesse->get_future();
        repartiteur.traiter({"main", commande, std::move(corps)},
                            [promesse](cadre::ReponseCommande r) { promesse->set_value(std::move(r)); });
        if (futur.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "!pas de réponse";
        auto r = futur.get();
        return r ? r->dump() : "!" + r.error();
    }

    // Members are destroyed in reverse order, so the mock goes before the bus daemon, and the
    // folder holding the bus socket goes last.
    essai::DossierPrive dossier_;
    std::optional<std::string> gdbus_, python_;
    std::string adresse_;
    essai::Fils demon_, mock_;
    execution::Runtime runtime{2, 2};
    execution::HorlogeManuelle horloge;
    std::shared_ptr<coeur::CoffreMemoire> coffre = std::make_shared<coeur::CoffreMemoire>();
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    commandes::Repartiteur repartiteur{etats, runtime};
};

TEST_F(CleAppareilPolkit, SignatureApresConfirmation) {
    ASSERT_TRUE(demarrer_mock());
    // The argument is an array of strings in the tool's text notation, with the one action to
    // allow. Without this call the mock refuses, as the next test relies on.
    ASSERT_TRUE(appeler("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                        "org.freedesktop.DBus.Mock.SetAllowed", {std::string("['") + action + "']"}));
    ASSERT_EQ(executer("cle_appareil_creer").front(), '{');
    auto r = Json::parse(executer("cle_appareil_signer", {{"defi", "abcdefghijklmnop="}}));
    // The key is drawn at random, so only the size can be foretold: 32 bytes for r and 32 for s.
    EXPECT_EQ(commun::decoder_base64(r["signatureP1363"].get<std::string>())->size(), 64u);
}

TEST_F(CleAppareilPolkit, RefusOuSansService) {
    // Creating a key needs no confirmation, and having one ensures that the failures below come
    // from the confirmation step and not from a missing key.
    ASSERT_EQ(executer("cle_appareil_creer").front(), '{');
    // No authorisation service: there is no lock to open, so no signature.
    EXPECT_EQ(executer("cle_appareil_signer", {{"defi", "abcdefghijklmnop="}}),
              "!Confirmation biométrique refusée.");
    // The service refuses the action.
    ASSERT_TRUE(demarrer_mock());
    // The mock runs but was given no allowed action. The reply differs from the one above, so the
    // two causes can be told apart.
    EXPECT_EQ(executer("cle_appareil_signer", {{"defi", "abcdefghijklmnop="}}),
              "!La confirmation biométrique a échoué.");
}

}  // namespace
}  // namespace tarvenn::compte
