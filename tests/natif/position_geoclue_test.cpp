// The position from a stand-in for the location service on a private system bus: a recent fix, a fix too
// old or without accuracy, a refusal, no service on the bus and no bus at all.
#include "natif/position_geoclue.h"
#include "fakes/processus_essai.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tarvenn::natif {
namespace {

// Runs position_geoclue against a private dbus-daemon on which python-dbusmock plays the location
// service. SetUp starts the bus and points reglages_ at it; a test then starts the mock with JSON
// parameters that set the age or accuracy of the fix, or a refusal. Results are compared with a
// position or an exact error text, and the mock's log shows which calls it received.
class PositionGeoclue : public testing::Test {
  protected:
    void SetUp() override {
        const auto demon = essai::programme("dbus-daemon");
        gdbus_ = essai::programme("gdbus");
        python_ = essai::programme("python3");
        // Running the import is how the Python module is detected: sortie_de returns none when the
        // interpreter exits with an error.
        if (!demon || !gdbus_ || !python_ || !essai::sortie_de({*python_, "-c", "import dbusmock"}))
            GTEST_SKIP() << "dbus-daemon, gdbus ou python3-dbusmock absent : pas de bus privé";
        adresse_ = "unix:path=" + (dossier_.chemin() / "bus").string();
        // With --nofork the daemon keeps the process id that Fils holds, so stopping that id stops
        // the bus.
        demon_ = essai::Fils(essai::lancer({*demon, "--session", "--nofork", "--address=" + adresse_}));
        // A launched daemon may not be listening yet, so the bus is asked about its own name until
        // it answers.
        ASSERT_TRUE(essai::attendre_que([&] { return proprietaire("org.freedesktop.DBus"); }));
        reglages_.adresse_bus = adresse_;
        reglages_.essais = 3;
        reglages_.pause = std::chrono::milliseconds(1);
    }

    // A failed call counts as "not owned", which lets the same check poll a bus that is still
    // starting.
    bool proprietaire(const std::string& nom) const {
        auto r =
            essai::sortie_de({*gdbus_, "call", "--system", "--dest", "org.freedesktop.DBus", "--object-path",
                              "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", nom},
                             {"DBUS_SYSTEM_BUS_ADDRESS=" + adresse_});
        return r && r->find("true") != std::string::npos;
    }

    void demarrer_service(const std::string& parametres) {
        mock_ = essai::Fils(essai::lancer({*python_, "-m", "dbusmock", "--system", "-l", journal_().string(),
                                           "-t", TARVENN_MODELE_GEOCLUE, "-p", parametres},
                                          {"DBUS_SYSTEM_BUS_ADDRESS=" + adresse_}));
        ASSERT_TRUE(essai::attendre_que([&] { return proprietaire("org.freedesktop.GeoClue2"); }));
    }

    std::string journal() const {
        std::ifstream f(journal_());
        return {std::istreambuf_iterator<char>(f), {}};
    }

    std::filesystem::path journal_() const { return dossier_.chemin() / "geoclue.log"; }

    // Members are destroyed in reverse order: the mock stops first, then the bus, and the folder
    // holding the socket and log goes last.
    essai::DossierPrive dossier_;
    std::optional<std::string> gdbus_;
    std::optional<std::string> python_;
    std::string adresse_;
    essai::Fils demon_;
    essai::Fils mock_;
    ReglagesPosition reglages_;
};

TEST_F(PositionGeoclue, UnFixRecentEstDonneEtLeClientArrete) {
    demarrer_service(R"({"age": 5, "precision": 18.5})");
    const auto p = position_geoclue(reglages_);
    ASSERT_TRUE(p) << p.error();
    EXPECT_DOUBLE_EQ(p->lat, 47.2184);
    EXPECT_DOUBLE_EQ(p->lon, -1.5536);
    EXPECT_DOUBLE_EQ(p->precision, 18.5);
    // The log must name the application and show both Start and Stop, so a client left running
    // after its fix fails the test.
    const std::string j = journal();
    EXPECT_NE(j.find("re.tarvenn.phone"), std::string::npos) << j;
    EXPECT_NE(j.find("Start"), std::string::npos);
    EXPECT_NE(j.find("Stop"), std::string::npos);
}

TEST_F(PositionGeoclue, UnFixTropVieuxOuSansPrecisionNeSertPas) {
    // The second case has a fresh age of 1, so only its negative accuracy can explain the
    // rejection.
    for (const char* parametres : {R"({"age": 121})", R"({"age": 1, "precision": -1})"}) {
        demarrer_service(parametres);
        EXPECT_EQ(position_geoclue(reglages_), std::unexpected(std::string(texte_position_introuvable)))
            << parametres;
        // The old mock must give up its name before the next one starts; otherwise the wait in
        // demarrer_service could be satisfied by the old owner.
        mock_.arreter();
        ASSERT_TRUE(essai::attendre_que([&] { return !proprietaire("org.freedesktop.GeoClue2"); }));
    }
}

TEST_F(PositionGeoclue, RefusEtServiceAbsent) {
    // Here the bus answers but nobody owns the service name; the last case has no bus at all and
    // expects the same text.
    EXPECT_EQ(position_geoclue(reglages_), std::unexpected(std::string(texte_position_indisponible)));
    demarrer_service(R"({"refuser": true})");
    EXPECT_EQ(
        position_geoclue(reglages_),
        std::unexpected(std::string(
            "La position n'est pas autorisée : Paramètres › Confidentialité › Service de localisation.")));
    reglages_.adresse_bus = "unix:path=" + (dossier_.chemin() / "aucun-bus").string();
    EXPECT_EQ(position_geoclue(reglages_), std::unexpected(std::string(texte_position_indisponible)));
}

}  // namespace
}  // namespace tarvenn::natif
