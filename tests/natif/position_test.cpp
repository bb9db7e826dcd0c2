// The location commands on a scripted stand-in for the services and a manual clock: one fix, the sharing
// with its events every 30 s and its end, a second sharing replacing the first, and stopping.
#include "execution/horloge_manuelle.h"
#include "natif/commandes_natives.h"
#include "natif/commandes_position.h"
#include "natif/emission_natif.h"
#include "natif/etat_natif.h"
#include "services_factices.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace tarvenn::natif {
namespace {

// Drives the location commands through the dispatcher and watches both their direct answers and
// the events they emit. The fixture's EmissionNatif hands each event to Evenements, which stores
// it under a lock and wakes a waiting test. Time comes from a manual clock: a test waits until the
// sharing task sleeps, advances the clock, then waits for the resulting event.
struct Evenements {
    std::mutex verrou;
    std::condition_variable signal;
    std::vector<std::string> recus;  // "name payload"

    void ajouter(const std::string& nom, const commun::Json& d) {
        std::lock_guard garde(verrou);
        recus.push_back(nom + " " + d.dump());
        signal.notify_all();
    }
    // The events once there are `n`, or when `limite` has passed.
    std::vector<std::string> attendre(std::size_t n,
                                      std::chrono::milliseconds limite = std::chrono::seconds(20)) {
        std::unique_lock garde(verrou);
        // The predicate also covers events that arrived before the call, and a count of 0 returns
        // at once. On a timeout the shorter list is returned, so the caller's comparison fails
        // instead of hanging.
        signal.wait_for(garde, limite, [&] { return recus.size() >= n; });
        return recus;
    }
};

struct CommandesPosition : testing::Test {
    execution::Runtime runtime;
    std::shared_ptr<cadre::EtatsApplication> etats = std::make_shared<cadre::EtatsApplication>();
    commandes::Repartiteur repartiteur{etats, runtime};
    std::shared_ptr<ServicesFactices> services = std::make_shared<ServicesFactices>();
    std::shared_ptr<execution::HorlogeManuelle> horloge = std::make_shared<execution::HorlogeManuelle>();
    std::shared_ptr<Evenements> evenements = std::make_shared<Evenements>();

    CommandesPosition() {
        enregistrer_commandes_natives(repartiteur);
        etats->placer(std::make_shared<EtatNatif>(services));
        // The explicit template argument places the manual clock under the execution::Horloge type
        // rather than its own type.
        etats->placer<execution::Horloge>(horloge);
        // The callback captures its own shared pointer, so the recorder stays alive as long as the
        // emitter does, whatever happens to the fixture.
        auto e = evenements;
        etats->placer(std::make_shared<EmissionNatif>(
            EmissionNatif{[e](const std::string& nom, const commun::Json& d) { e->ajouter(nom, d); }}));
    }
    ~CommandesPosition() override {
        // Each reset gives up only the fixture's own reference; the objects live on while another
        // owner holds them.
        horloge.reset();
        etats.reset();
        runtime.arreter();
    }
    std::string executer(const std::string& commande, commun::Json corps = commun::Json::object()) {
        auto f = envoyer(repartiteur, commande, std::move(corps));
        return texte(reponse(f));
    }
};

// The manual clock starts at 2023-11-14T22:13:20Z.
constexpr const char* fix = R"({"lat":48.85,"lon":2.35,"precision":12.5})";

TEST_F(CommandesPosition, UnFixALaDemande) {
    EXPECT_EQ(executer("position_actuelle"), fix);
    services->position = std::unexpected(std::string("Position introuvable pour l'instant."));
    EXPECT_EQ(executer("position_actuelle"), "erreur: Position introuvable pour l'instant.");
    // Both one-off requests passed true for `demander`, including the one that failed.
    EXPECT_EQ(services->demandes, (std::vector<bool>{true, true}));
    EXPECT_EQ(executer("position_suivre", {{"duree", "30min"}}),
              "erreur: Durée de partage inconnue : 15 min, 1 h ou 8 h.");
    // When the first fix fails the command itself fails, and no event is emitted. Stopping with no
    // sharing under way still answers null.
    EXPECT_EQ(executer("position_suivre", {{"duree", "1h"}}), "erreur: Position introuvable pour l'instant.");
    EXPECT_EQ(executer("position_arreter"), "null");
    EXPECT_TRUE(evenements->attendre(0).empty());
}

TEST_F(CommandesPosition, UnPartageEmetToutesLes30SecondesPuisFinit) {
    // The end is the clock's start plus the duration: 22:13:20 plus 15 minutes is 22:28:20.
    EXPECT_EQ(executer("position_suivre", {{"duree", "15min"}}), R"({"jusqua":"2023-11-14T22:28:20Z"})");
    const std::string position = std::string("position_v2 {\"etat\":\"position\",\"position\":") + fix +
                                 ",\"jusqua\":\"2023-11-14T22:28:20Z\"}";
    EXPECT_EQ(evenements->attendre(1), (std::vector<std::string>{position}));

    // The task must already be asleep on the clock before it is advanced, or the 30 s step could
    // pass before its wait begins.
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    horloge->avancer(30'000);
    EXPECT_EQ(evenements->attendre(2).back(), position);
    // Only the first fix of a sharing passes true for `demander`; the periodic ones pass false.
    EXPECT_EQ(services->demandes, (std::vector<bool>{true, false}));

    // A failed periodic fix is reported as an event but does not end the sharing, whose end time
    // stays the same.
    services->position = std::unexpected(std::string("Position indisponible."));
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    horloge->avancer(30'000);
    EXPECT_EQ(
        evenements->attendre(3).back(),
        R"(position_v2 {"etat":"erreur","texte":"Position indisponible.","jusqua":"2023-11-14T22:28:20Z"})");

    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    // With the two earlier steps this makes 960 s, past the 900 s of the sharing, so the task
    // wakes to announce the end.
    horloge->avancer(900'000);
    EXPECT_EQ(evenements->attendre(4).back(),
              R"(position_v2 {"etat":"fin","jusqua":"2023-11-14T22:28:20Z"})");
    EXPECT_EQ(executer("position_arreter"), "null");
    // Waits briefly for a fifth event that must not come: stopping a finished sharing emits
    // nothing.
    EXPECT_EQ(evenements->attendre(5, std::chrono::milliseconds(300)).size(), 4u);
}

TEST_F(CommandesPosition, UnSecondPartageRemplaceLePremierEtArreterLeFinit) {
    EXPECT_EQ(executer("position_suivre", {{"duree", "15min"}}), R"({"jusqua":"2023-11-14T22:28:20Z"})");
    EXPECT_EQ(executer("position_suivre", {{"duree", "8h"}}), R"({"jusqua":"2023-11-15T06:13:20Z"})");
    ASSERT_EQ(evenements->attendre(2).size(), 2u);
    // The replaced sharing's task is still asleep beside the new one. When the clock advances it
    // must leave without emitting, which is why just one event is added.
    ASSERT_TRUE(horloge->attendre_dormeurs(2));
    horloge->avancer(30'000);
    auto recus = evenements->attendre(3);
    ASSERT_EQ(recus.size(), 3u);
    EXPECT_NE(recus.back().find("2023-11-15T06:13:20Z"), std::string::npos);
    // Only the second sharing's task is left.
    ASSERT_TRUE(horloge->attendre_dormeurs(1));
    // Stopping early announces the end at once, carrying the planned end time of the 8 h sharing
    // rather than the moment of the stop.
    EXPECT_EQ(executer("position_arreter"), "null");
    EXPECT_EQ(evenements->attendre(4).back(),
              R"(position_v2 {"etat":"fin","jusqua":"2023-11-15T06:13:20Z"})");
    // Advancing again wakes whatever still slept; neither that nor a second stop may add an event.
    horloge->avancer(30'000);
    EXPECT_EQ(executer("position_arreter"), "null");
    EXPECT_EQ(evenements->attendre(5, std::chrono::milliseconds(300)).size(), 4u);
}

}  // namespace
}  // namespace tarvenn::natif
