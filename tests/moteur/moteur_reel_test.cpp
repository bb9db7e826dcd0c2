// Debian's engine (baresip 1.0) started from our configuration folder, with SIP peers played by sipp on
// 127.0.0.1: the control port answers, accounts come and go, registrations and an incoming call give their
// events, and stopping leaves no engine process. Skipped where the engine package is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <deque>
#include <thread>

#include "execution/runtime.h"
#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "moteur/compte_sip.h"
#include "moteur/demarrage_moteur.h"
#include "outils_moteur.h"

namespace tarvenn::moteur {
namespace {

using namespace std::chrono_literals;
namespace sip = fakes::sip;

constexpr const char* moteur_debian = "/usr/bin/baresip";

// gtest builds a new fixture for each test, so each one gets its own folder, SIP port and engine
// process, and nothing registered in one test is seen by the next. SetUp leaves `moteur_` filled
// when it succeeds; the test bodies use it without checking it, since gtest skips the body after a
// fatal failure or a skip in SetUp.
class MoteurReelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(moteur_debian)) {
            GTEST_SKIP() << "paquet baresip-core absent : tests du moteur réel sautés";
        }
        // The pair form also asks for the following port to be free; 0 is the helper's answer when
        // it found none.
        port_sip_ = test::port_libre(true);
        ASSERT_NE(port_sip_, 0);
        auto config = sip::configuration_essai(donnees_.chemin(), port_sip_);
        config.dossier_modules = choisir_dossier_modules(moteur_debian);
        // Copied before `config` is moved into the start below; the tests search command lines for
        // this path.
        dossier_moteur_ = config.dossier;
        auto demarre = sip::MoteurEssai::demarrer(runtime_, moteur_debian, std::move(config));
        ASSERT_TRUE(demarre.has_value()) << demarre.error();
        moteur_.emplace(std::move(*demarre));
        // The process and its final status sit behind the guard's mutex. The pid is copied out so
        // that /proc can still be checked once the engine has ended.
        std::lock_guard verrou(moteur_->moteur->garde()->mutex);
        pid_ = moteur_->moteur->garde()->processus->pid();
    }

    void TearDown() override {
        // The engine is released while its peers are still running, then the peers go. This also
        // runs after a skip or a failed SetUp, where resetting the empty optional does nothing.
        moteur_.reset();
        pairs_.clear();
    }

    ResultatCommande envoyer(const CommandeMoteur& commande) { return moteur_->envoyer(commande); }

    // Starts sipp with `arguments` on `port_local` of 127.0.0.1; none (and a failure) when it did not start.
    ProcessusMoteur* lancer_sipp(std::vector<std::string> arguments, uint16_t port_local) {
        auto p = sip::lancer_sipp(std::move(arguments), port_local);
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
        if (!p) return nullptr;
        // A deque keeps its elements in place on push_back, so a pointer returned here stays valid
        // when further peers are started; a vector could move them.
        pairs_.push_back(std::move(*p));
        return &pairs_.back();
    }

    bool sipp_present() const { return std::filesystem::exists(sip::sipp); }

    execution::Runtime runtime_;
    fakes::DossierTemporaire donnees_;
    std::filesystem::path dossier_moteur_;
    uint16_t port_sip_ = 0;
    pid_t pid_ = -1;
    std::optional<sip::MoteurEssai> moteur_;
    std::deque<ProcessusMoteur> pairs_;
};

// An `Inscription` still `en_cours` does not match, whatever its `reussie` says, so waiting for a
// failure cannot end on a registration that is merely under way.
bool est_inscription(const EvenementMoteur& e, bool reussie) {
    auto* i = std::get_if<Inscription>(&e);
    return i != nullptr && !i->en_cours && i->reussie == reussie;
}

TEST_F(MoteurReelTest, PortDeControleComptesEtArret) {
    // The control port listens on the loopback address only.
    EXPECT_EQ(test::ecoutes_tcp(moteur_->port_controle), std::vector<std::string>{"0100007F"});
    // A command that engine lacks: its refusal text comes back unchanged.
    EXPECT_EQ(envoyer(RetirerTousComptes{}),
              ResultatCommande(std::unexpected(std::string("command not found (uadelall)\n"))));
    // The test starts no server on this port, so the accounts below have no registrar to answer
    // them. What is checked is that the engine accepts the commands, not that a registration
    // succeeds.
    const uint16_t muet = test::port_libre();
    // The double quotes inside the text check that the account line built from it is still
    // accepted by the engine.
    CompteSip exterieur{"alice", "alicepw", "127.0.0.1:" + std::to_string(muet), "", "", "Cabinet \"Test\"",
                        ""};
    EXPECT_TRUE(envoyer(AjouterCompte{ligne_compte_sip(exterieur, 600)}).has_value());
    CompteStandard standard{"127.0.0.1:" + std::to_string(muet), "p-12", "s3cret"};
    EXPECT_TRUE(
        envoyer(AjouterCompte{ligne_compte_standard(standard, TransportStandard::udp, "stun:127.0.0.1:3478")})
            .has_value());
    // An account is added by its whole line but removed by the address `aor_compte` derives from
    // it; the standard account is first converted to a `CompteSip`, with the same transport as
    // when it was added.
    EXPECT_TRUE(envoyer(RetirerCompte{aor_compte(exterieur)}).has_value());
    EXPECT_TRUE(envoyer(RetirerCompte{aor_compte(compte_depuis_standard(standard, TransportStandard::udp))})
                    .has_value());
    // Shows that the search does find the running engine; without this, the empty result expected
    // after the stop would prove nothing.
    ASSERT_FALSE(test::processus_contenant(dossier_moteur_.string()).empty());

    ASSERT_TRUE(moteur_->arreter());
    // The mutex is taken anew at each poll and released between polls, so that the thread
    // recording the final status can get it.
    ASSERT_TRUE(essai::attendre_que(
        [&] {
            std::lock_guard verrou(moteur_->moteur->garde()->mutex);
            return moteur_->moteur->garde()->statut_final.has_value();
        },
        5s))
        << "le moteur n'a pas été arrêté";
    EXPECT_TRUE(test::processus_contenant(dossier_moteur_.string()).empty());
    // A zombie has an empty command line and would escape the search above, but it keeps its /proc
    // entry: this also shows that the engine was reaped.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid_)));
    // The link ends with the engine: one `MoteurArrete` reaches the queue (the engine may send its own
    // first).
    EXPECT_TRUE(
        moteur_->attendre([](const EvenementMoteur& e) { return std::holds_alternative<MoteurArrete>(e); }));
}

TEST_F(MoteurReelTest, InscriptionsAupresDeRegistrarsSipp) {
    if (!sipp_present()) GTEST_SKIP() << "paquet sip-tester absent : pas de pair SIP";
    const uint16_t port_ok = test::port_libre();
    const uint16_t port_503 = test::port_libre();
    lancer_sipp({"-sf", sip::scenario_registrar_accepte(donnees_.chemin())}, port_ok);
    lancer_sipp({"-sf", sip::fichier_donnees("uas-register-503.xml")}, port_503);
    // Both peers must hold their UDP ports before an account is added, as a REGISTER sent to a
    // closed port could come back as a failure.
    ASSERT_TRUE(test::attendre_ecoute_udp(port_ok, 10s));
    ASSERT_TRUE(test::attendre_ecoute_udp(port_503, 10s));

    CompteStandard standard{"127.0.0.1:" + std::to_string(port_ok), "poste", "pw"};
    ASSERT_TRUE(envoyer(AjouterCompte{ligne_compte_standard(standard, TransportStandard::udp, std::nullopt)})
                    .has_value());
    auto ok = moteur_->attendre([](const EvenementMoteur& e) { return est_inscription(e, true); });
    ASSERT_TRUE(ok.has_value()) << "pas de REGISTER_OK";
    EXPECT_EQ(std::get<Inscription>(*ok).compte, "sip:poste@127.0.0.1:" + std::to_string(port_ok));
    // `detail` carries the code and reason of the SIP answer, here and in the 503 case below.
    EXPECT_EQ(std::get<Inscription>(*ok).detail, "200 OK");

    CompteStandard refuse{"127.0.0.1:" + std::to_string(port_503), "sam", "pw"};
    ASSERT_TRUE(envoyer(AjouterCompte{ligne_compte_standard(refuse, TransportStandard::udp, std::nullopt)})
                    .has_value());
    // The predicate does not look at the account, so the check on `compte` below is what ties the
    // failure to `sam`.
    auto echec = moteur_->attendre([](const EvenementMoteur& e) { return est_inscription(e, false); });
    ASSERT_TRUE(echec.has_value()) << "pas de REGISTER_FAIL";
    EXPECT_EQ(std::get<Inscription>(*echec).detail, "503 Service Unavailable");
    EXPECT_EQ(std::get<Inscription>(*echec).compte, "sip:sam@127.0.0.1:" + std::to_string(port_503));
}

TEST_F(MoteurReelTest, AppelEntrantRefusePuisFerme) {
    if (!sipp_present()) GTEST_SKIP() << "paquet sip-tester absent : pas de pair SIP";
    const uint16_t port_registrar = test::port_libre();
    lancer_sipp({"-sf", sip::scenario_registrar_accepte(donnees_.chemin())}, port_registrar);
    ASSERT_TRUE(test::attendre_ecoute_udp(port_registrar, 10s));
    CompteSip alice{"alice", "alicepw", "127.0.0.1:" + std::to_string(port_registrar), "", "", "", "udp"};
    auto inscrite = moteur_->inscrire(sip::ligne_sans_messagerie(alice));
    ASSERT_TRUE(inscrite && inscrite->reussie);

    // The calling peer goes straight to the engine's SIP port and expects a refusal.
    auto* appelant =
        lancer_sipp({"127.0.0.1:" + std::to_string(port_sip_), "-sf", sip::fichier_donnees("uac-reject.xml"),
                     "-s", "alice", "-m", "1", "-timeout", "30"},
                    test::port_libre());
    // `-m 1` makes sipp exit after one call, which gives the exit status read at the end, and
    // `-timeout 30` bounds its run if that call does not finish.
    ASSERT_NE(appelant, nullptr);
    // Both kinds of incoming call end the wait, so a call reported without its account fails at
    // once on the null check below instead of passing for a call that did not arrive.
    auto entrant = moteur_->attendre([](const EvenementMoteur& e) {
        return std::holds_alternative<AppelRecuSurCompte>(e) || std::holds_alternative<AppelRecu>(e);
    });
    ASSERT_TRUE(entrant.has_value()) << "pas de CALL_INCOMING";
    auto* appel = std::get_if<AppelRecuSurCompte>(&*entrant);
    ASSERT_NE(appel, nullptr);
    EXPECT_EQ(appel->compte, "sip:alice@127.0.0.1:" + std::to_string(port_registrar));
    EXPECT_TRUE(appel->distant.starts_with("sip:0622334455@127.0.0.1")) << appel->distant;
    EXPECT_FALSE(appel->appel.empty());

    // The id from the event names the call to refuse, and the wait that follows is for the end of
    // that same call.
    EXPECT_TRUE(envoyer(RefuserOccupe{appel->appel}).has_value());
    ASSERT_TRUE(moteur_->attendre_appel<AppelTermine>(appel->appel).has_value()) << "pas de CALL_CLOSED";

    // The caller got its final refusal and ended its scenario well.
    ASSERT_TRUE(sip::attendre_fin(*appelant, 10s));
    // The status is read once `attendre_fin` has succeeded, since the assertion above leaves the
    // test otherwise. WEXITSTATUS has a meaning after a normal exit alone, hence WIFEXITED first.
    EXPECT_TRUE(WIFEXITED(*appelant->statut()) && WEXITSTATUS(*appelant->statut()) == 0);
}

}  // namespace
}  // namespace tarvenn::moteur
