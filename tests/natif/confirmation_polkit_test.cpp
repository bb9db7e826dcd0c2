// Owner confirmation against a mock of the authorisation service on a private system bus: allowed, refused,
// dismissed, unanswered (the 180 s limit on the manual clock, with the prompt withdrawn) and no service at
// all.
#include "execution/horloge_manuelle.h"
#include "fakes/processus_essai.h"
#include "natif/commandes_natives.h"
#include "natif/etat_natif.h"
#include "natif/services_linux.h"
#include "services_factices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tarvenn::natif {
namespace {

// The action the tests allow in the mock, passed to SetAllowed as a list of one quoted string.
constexpr const char* action = "re.tarvenn.phone.confirmer-identite";
constexpr const char* objet = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* interface_polkit = "org.freedesktop.PolicyKit1.Authority";

// A private bus that stands for the system bus, and mocks of the authorisation service on it.
class BusSysteme {
  public:
    // Returns early, leaving pret_ false, when a tool is absent. The other methods dereference
    // gdbus_ and python_ without a check, so they may be called only once pret() is true; the
    // fixture's SetUp skips the test otherwise.
    BusSysteme() {
        const auto demon = essai::programme("dbus-daemon");
        gdbus_ = essai::programme("gdbus");
        python_ = essai::programme("python3");
        if (!demon || !gdbus_ || !python_) return;
        // Finding python3 is not enough: the import shows whether the mock module is installed
        // too.
        if (!essai::sortie_de({*python_, "-c", "import dbusmock"})) return;
        adresse_ = "unix:path=" + (dossier_.chemin() / "bus").string();
        // The daemon runs with the session configuration, whose open policy lets the mock own the
        // service's name; clients reach it as the system bus through its address. --nofork keeps
        // it in the launched process, so demon_ holds the right one.
        demon_ = essai::Fils(essai::lancer({*demon, "--session", "--nofork", "--address=" + adresse_}));
        // A started process may not be listening yet, so the bus counts as ready only once it
        // answers a call.
        pret_ = demon_.pid() > 0 && essai::attendre_que([&] {
                    return appeler("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.GetId", {})
                        .has_value();
                });
    }

    bool pret() const { return pret_; }
    const std::string& adresse() const { return adresse_; }
    std::filesystem::path journal_mock() const { return dossier_.chemin() / "mock.log"; }

    // Calls a method through gdbus and gives its printed reply, or nothing when the call fails.
    // The arguments are in gdbus text form, so a list is written as ['x'].
    std::optional<std::string> appeler(const std::string& destination, const std::string& chemin,
                                       const std::string& methode,
                                       const std::vector<std::string>& arguments) const {
        std::vector<std::string> a = {*gdbus_,         "call", "--system", "--dest", destination,
                                      "--object-path", chemin, "--method", methode};
        a.insert(a.end(), arguments.begin(), arguments.end());
        // --system would reach the machine's own bus; this variable turns it to the private one.
        return essai::sortie_de(a, {"DBUS_SYSTEM_BUS_ADDRESS=" + adresse_});
    }

    // Drives the mock through its control interface, apart from the interface that the code under
    // test calls.
    std::optional<std::string> mock(const std::string& methode,
                                    const std::vector<std::string>& arguments) const {
        return appeler("org.freedesktop.PolicyKit1", objet, "org.freedesktop.DBus.Mock." + methode,
                       arguments);
    }

    // The service from the mock's template, or a bare object whose methods the test adds. Waits until it owns
    // its name on the bus.
    bool demarrer_mock(bool modele) {
        // -l makes the mock log the calls it receives; journal() reads that file back.
        std::vector<std::string> a = {*python_, "-m", "dbusmock", "--system", "-l", journal_mock().string()};
        if (modele) {
            a.insert(a.end(), {"-t", "polkitd"});
        } else {
            a.insert(a.end(), {"org.freedesktop.PolicyKit1", objet, interface_polkit});
        }
        mock_ = essai::Fils(essai::lancer(a, {"DBUS_SYSTEM_BUS_ADDRESS=" + adresse_}));
        return essai::attendre_que([&] {
            // The reply comes as printed text, so the boolean is looked for as the word "true".
            auto r = appeler("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.NameHasOwner", {"org.freedesktop.PolicyKit1"});
            return r && r->find("true") != std::string::npos;
        });
    }

    // Reads the whole log at each call, so a caller that waits for an entry sees new ones. The
    // text is empty when the file cannot be opened.
    std::string journal() const {
        std::ifstream f(journal_mock());
        return {std::istreambuf_iterator<char>(f), {}};
    }

  private:
    // Declared first and so destroyed last: the bus socket and the mock's log live in this folder,
    // which must outlast both processes.
    essai::DossierPrive dossier_;
    std::optional<std::string> gdbus_;
    std::optional<std::string> python_;
    std::string adresse_;
    essai::Fils demon_;
    // Declared after demon_, so the mock is let go before the bus it is connected to.
    essai::Fils mock_;
    bool pret_ = false;
};

class ConfirmationPolkit : public testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test meets a bus that is
        // not ready.
        if (!bus.pret()) GTEST_SKIP() << "dbus-daemon, gdbus ou python3-dbusmock absent : pas de bus privé";
        installer(bus.adresse());
        enregistrer_commandes_natives(repartiteur);
    }
    ~ConfirmationPolkit() override { runtime.arreter(); }

    // Places services bound to the given bus address, with their time limits on the manual clock.
    // SetUp calls it once; a test that needs another address or library first puts new states in
    // etats, then calls it again.
    void installer(const std::string& adresse, std::optional<std::string> bibliotheque = std::nullopt) {
        ConfigurationServices configuration;
        configuration.echeances = echeances_sur_horloge(horloge, runtime.contexte().get_executor());
        configuration.adresse_bus_systeme = adresse;
        configuration.bibliotheque_polkit = std::move(bibliotheque);
        ASSERT_TRUE(
            etats->placer(std::make_shared<EtatNatif>(std::make_shared<ServicesLinux>(configuration))));
    }

    std::string executer(const std::string& commande, commun::Json corps = commun::Json::object()) {
        auto f = envoyer(repartiteur, commande, std::move(corps));
        return texte(reponse(f));
    }

    // The confirmation other modules ask, with the events it emitted.
    std::pair<std::expected<void, std::string>, std::vector<std::string>> confirmer() {
        auto evenements = std::make_shared<std::vector<std::string>>();
        // The callback shares the promise, so an answer that comes after the wait below has given
        // up still has somewhere to go.
        auto promesse = std::make_shared<std::promise<std::expected<void, std::string>>>();
        auto futur = promesse->get_future();
        runtime.lancer(
            confirmer_par_biometrie(etats, runtime, "Autoriser un nouvel appareil sur votre compte",
                                    [evenements](const std::string& nom, const commun::Json& d) {
                                        evenements->push_back(nom + " " + d.dump());
                                    }),
            [promesse](std::expected<std::expected<void, std::string>, std::string> r) {
                promesse->set_value(r ? *r : std::unexpected(r.error()));
            });
        if (futur.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return {std::unexpected(std::string("pas de réponse")), {}};
        return {futur.get(), *evenements};
    }

    // Declared first so that it goes last: the runtime and the services are gone before the bus
    // closes.
    BusSysteme bus;
    execution::Runtime runtime;
    // Declared after the runtime so that it goes first: its sleepers are ended while the runtime still
    // exists.
    execution::HorlogeManuelle horloge;
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    // Built on the first etats; the tests that replace etats make a dispatcher of their own from
    // the new one.
    commandes::Repartiteur repartiteur{etats, runtime};
};

TEST_F(ConfirmationPolkit, Autorisee) {
    ASSERT_TRUE(bus.demarrer_mock(true));
    // Must come before the commands: without it the mock refuses the action, as RefuseeOuEcartee
    // relies on.
    ASSERT_TRUE(bus.mock("SetAllowed", {std::string("['") + action + "']"}));
    EXPECT_EQ(executer("biometrie_etat"), R"({"disponible":false,"type":"aucun","verrouillage":true})");
    EXPECT_EQ(executer("biometrie_confirmer", {{"raison", "  "}}), R"({"ok":true})");
    // Checks without details: the real service refuses details from an unprivileged caller.
    const std::string journal = bus.journal();
    // The log shows the empty details, then the flags. Reading the state checks with flags 0,
    // which lets the service answer without prompting the owner.
    EXPECT_NE(journal.find(R"("re.tarvenn.phone.confirmer-identite" {} 0 "tarvenn-)"), std::string::npos)
        << journal;
    // The confirmation checks with flags 1, which allows the service to ask the owner.
    EXPECT_NE(journal.find(R"("re.tarvenn.phone.confirmer-identite" {} 1 "tarvenn-)"), std::string::npos)
        << journal;
    const auto [resultat, evenements] = confirmer();
    EXPECT_TRUE(resultat.has_value());
    EXPECT_TRUE(evenements.empty());
}

TEST_F(ConfirmationPolkit, RefuseeOuEcartee) {
    ASSERT_TRUE(bus.demarrer_mock(true));
    // Nothing is allowed in this mock, yet the state still reports a lock: a refused check without
    // a prompt means only that the owner has not been asked.
    EXPECT_EQ(executer("biometrie_etat"), R"({"disponible":false,"type":"aucun","verrouillage":true})");
    EXPECT_EQ(executer("biometrie_confirmer", {{"raison", "x"}}), R"({"ok":false,"raison":"erreur"})");
    EXPECT_EQ(confirmer().first, std::unexpected(std::string("La confirmation biométrique a échoué.")));

    // The owner closes the prompt.
    ASSERT_TRUE(bus.demarrer_mock(false));
    // Replaces the check with one whose reply is not authorised, no challenge, and a detail
    // marking the prompt as dismissed. That detail alone separates "annule" here from "erreur" for
    // the plain refusal above.
    ASSERT_TRUE(bus.mock("AddMethod", {interface_polkit, "CheckAuthorization", "(sa{sv})sa{ss}us",
                                       "(bba{ss})", "ret = (False, False, {'polkit.dismissed': 'true'})"}));
    EXPECT_EQ(executer("biometrie_confirmer", {{"raison", "x"}}), R"({"ok":false,"raison":"annule"})");
    EXPECT_EQ(confirmer().first, std::unexpected(std::string("Confirmation biométrique refusée.")));
}

TEST_F(ConfirmationPolkit, SansReponseAnnuleeApres180Secondes) {
    ASSERT_TRUE(bus.demarrer_mock(true));
    // Gives the mock a cancellation method to answer, so that the withdrawal shows in its log.
    ASSERT_TRUE(bus.mock("AddMethod", {interface_polkit, "CancelCheckAuthorization", "s", "", ""}));
    // From here the mock holds its replies back, so the only thing that can end the confirmation
    // is the limit.
    ASSERT_TRUE(bus.mock("SimulateHang", {"true"}));

    auto futur =
        envoyer(repartiteur, "biometrie_confirmer", {{"raison", "Créer un nouveau code de secours"}});
    // The limit must be sleeping on the clock before time moves; advanced earlier, the clock would
    // count nothing towards it.
    ASSERT_TRUE(horloge.attendre_dormeurs(1));
    // The limit is 180,000 ms: at 179,999 the answer must still be pending, and the single
    // millisecond that follows ends it. The 200 ms wait is real time, left for a wrong early
    // answer to show.
    horloge.avancer(179'999);
    EXPECT_EQ(futur.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    horloge.avancer(1);
    EXPECT_EQ(texte(reponse(futur)), R"({"ok":false,"raison":"annule"})");
    // The prompt is withdrawn with the check's own cancellation identifier.
    EXPECT_TRUE(essai::attendre_que(
        [&] { return bus.journal().find("CancelCheckAuthorization") != std::string::npos; }));
    const std::string journal = bus.journal();
    const auto id = journal.find("1 \"tarvenn-");
    ASSERT_NE(id, std::string::npos) << journal;
    // id points at the flag 1, id + 2 at the opening quote, and the search from id + 3 finds the
    // closing one. For 1 "tarvenn-7" at position 0 the closing quote is at 12, so 11 characters
    // are taken: the identifier with both its quotes, as the cancellation entry shows it.
    const std::string annulation = journal.substr(id + 2, journal.find('"', id + 3) - id - 1);
    EXPECT_NE(journal.find("CancelCheckAuthorization " + annulation), std::string::npos) << journal;
    EXPECT_EQ(horloge.nombre_dormeurs(), 0u);
}

TEST_F(ConfirmationPolkit, ReponseAvantLaLimite) {
    ASSERT_TRUE(bus.demarrer_mock(true));
    ASSERT_TRUE(bus.mock("SetAllowed", {std::string("['") + action + "']"}));
    ASSERT_TRUE(bus.mock("SimulateHang", {"true"}));
    auto futur = envoyer(repartiteur, "biometrie_confirmer", {{"raison", "x"}});
    // Shows that the limit was really running, without which the final check for no sleepers would
    // prove nothing.
    ASSERT_TRUE(horloge.attendre_dormeurs(1));
    // The release frees only calls already held, so the check must have reached the mock first.
    ASSERT_TRUE(essai::attendre_que([&] {
        auto r = bus.mock("HaveHangingCalls", {});
        return r && r->find("true") != std::string::npos;
    }));
    ASSERT_TRUE(bus.mock("ReleaseHangingCalls", {}));
    EXPECT_EQ(texte(reponse(futur)), R"({"ok":true})");
    // The limit is dropped with the answer: nothing is left waiting on the clock.
    EXPECT_TRUE(essai::attendre_que([&] { return horloge.nombre_dormeurs() == 0; }));
}

TEST_F(ConfirmationPolkit, SansServiceNiBus) {
    // The first pass has a bus on which no mock was started, the second an address where no bus
    // listens. Both must read as a device without a lock, not as an error.
    for (const bool avec_bus : {true, false}) {
        if (!avec_bus) {
            // The states already hold services, so the new ones go into fresh states; confirmer()
            // reads this member and follows the change.
            etats = std::make_shared<cadre::EtatsApplication>();
            installer("unix:path=/nonexistent/tarvenn-bus");
        }
        commandes::Repartiteur r(etats, runtime);
        enregistrer_commandes_natives(r);
        auto f1 = envoyer(r, "biometrie_etat");
        EXPECT_EQ(texte(reponse(f1)), R"({"disponible":false,"type":"aucun","verrouillage":false})")
            << avec_bus;
        auto f2 = envoyer(r, "biometrie_confirmer", {{"raison", "x"}});
        EXPECT_EQ(texte(reponse(f2)), R"({"ok":false,"raison":"sans_verrouillage"})") << avec_bus;
        // Without any lock the caller goes on, and the user is told why no confirmation was asked.
        const auto [resultat, evenements] = confirmer();
        EXPECT_TRUE(resultat.has_value()) << avec_bus;
        EXPECT_EQ(evenements,
                  std::vector<std::string>{
                      "message \"Cet appareil n'a pas de verrouillage (ni biométrie ni code) : la "
                      "confirmation biométrique est impossible.\""});
    }
}

// The service answers and allows, but the client library that makes the check's subject cannot be loaded: no
// confirmation is possible, the same words as without a service, and nothing is asked on the bus.
TEST_F(ConfirmationPolkit, SansBibliothequeCliente) {
    ASSERT_TRUE(bus.demarrer_mock(true));
    // The service would say yes, so the refusal below can come only from the library.
    ASSERT_TRUE(bus.mock("SetAllowed", {std::string("['") + action + "']"}));
    etats = std::make_shared<cadre::EtatsApplication>();
    installer(bus.adresse(), "libtarvenn-polkit-absente.so.0");
    commandes::Repartiteur r(etats, runtime);
    enregistrer_commandes_natives(r);
    auto f1 = envoyer(r, "biometrie_etat");
    EXPECT_EQ(texte(reponse(f1)), R"({"disponible":false,"type":"aucun","verrouillage":false})");
    auto f2 = envoyer(r, "biometrie_confirmer", {{"raison", "x"}});
    EXPECT_EQ(texte(reponse(f2)), R"({"ok":false,"raison":"sans_verrouillage"})");
    // The empty search covers both commands: neither the state nor the confirmation sent a check.
    EXPECT_EQ(bus.journal().find("CheckAuthorization"), std::string::npos) << bus.journal();
}

}  // namespace
}  // namespace tarvenn::natif
