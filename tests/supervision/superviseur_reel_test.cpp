// The supervisor in front of the real engine: the engine gateway drives Debian's engine, kamailio is the
// registrar (accepting, or refusing the user "refuse" with 403) and sipp a registrar answering 503, all on
// free ports of 127.0.0.1. Both accounts register; the engine killed with SIGKILL is started again 3 s later
// (manual clock) and the accounts register again; refusals give their texts; a switch without TCP falls back
// to UDP. Skipped where those packages are absent.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "banc_supervision.h"
#include "coeur/acces_coeur.h"
#include "fakes/attente.h"
#include "moteur/outils_moteur.h"
#include "moteur/processus_moteur.h"
#include "supervision/acces_supervision.h"
#include "supervision/module_supervision.h"

namespace tarvenn::supervision::test {
namespace {

using coeur::EtatInscription;

constexpr const char* kamailio = "/usr/sbin/kamailio";
constexpr const char* sipp = "/usr/bin/sipp";
constexpr const char* baresip = "/usr/bin/baresip";
const std::string scenarios = std::string(TARVENN_DONNEES_TEST) + "/sip";

std::string lire(const std::string& chemin) {
    std::ifstream f(chemin);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class SuperviseurReelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* requis : {baresip, kamailio, sipp})
            if (!std::filesystem::exists(requis)) GTEST_SKIP() << requis << " absent : moteur réel non testé";
        port_registrar = moteur::test::port_libre();
        auto texte = lire(scenarios + "/kamailio-test.cfg");
        texte = std::regex_replace(texte, std::regex(":5060"), ":" + std::to_string(port_registrar));
        texte =
            std::regex_replace(texte, std::regex(":5070"), ":" + std::to_string(moteur::test::port_libre()));
        texte =
            std::regex_replace(texte, std::regex(":5090"), ":" + std::to_string(moteur::test::port_libre()));
        const auto cfg = pairs.ecrire("kamailio.cfg", texte);
        const auto run = pairs.chemin() / "kamailio";
        std::filesystem::create_directories(run);
        lancer(kamailio, {"-f", cfg, "-DD", "-E", "-n", "1", "-P", (run / "k.pid").string(), "-Y",
                          run.string(), "-w", run.string()});
        ASSERT_TRUE(moteur::test::attendre_ecoute_udp(port_registrar, 10s)) << "kamailio n'écoute pas";
        // The gateway in front of the engine, on a loopback SIP address and without sound hardware.
        const auto port_sip = moteur::test::port_libre(true);
        lanceur = pairs.ecrire("lanceur.sh",
                               "#!/bin/sh\nsed -i -e 's/^audio_source .*/audio_source ausine,440/' "
                               "-e 's/^audio_player .*/audio_player aubridge,spk/' -e 's/^audio_alert "
                               ".*/audio_alert aubridge,alerte/' "
                               "\"$2/config\"\nprintf 'sip_listen 127.0.0.1:" +
                                   std::to_string(port_sip) +
                                   "\\nnet_interface 127.0.0.1\\n' >> \"$2/config\"\nexec " TARVENN_PASSERELLE
                                   " \"$@\"\n");
        std::filesystem::permissions(lanceur, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
    }

    void TearDown() override {
        banc.reset();
        for (auto& p : processus) {
            ::kill(p.pid(), SIGTERM);
            essai::attendre_que([&] { return p.a_termine() == std::optional<bool>(true); }, 2s);
        }
        processus.clear();
    }

    void lancer(const char* programme, std::vector<std::string> arguments) {
        auto p = moteur::ProcessusMoteur::lancer(programme, arguments);
        ASSERT_TRUE(p.has_value()) << (p ? "" : p.error());
        processus.push_back(std::move(*p));
    }

    // The supervisor starts the engine with the program's own bound (50 connection attempts 100 ms apart).
    // A loaded machine can take longer than that to bring the gateway and the engine up; such a run says
    // nothing of what these tests check, so the bench is started again, three times at most.
    BancSupervision& demarrer(std::optional<moteur::CompteStandard> standard,
                              std::optional<moteur::CompteSip> sip) {
        constexpr std::string_view silence = "le moteur SIP ne répond pas sur son port de contrôle";
        for (int essai = 0; essai < 3; ++essai) {
            banc = std::make_unique<BancSupervision>(lanceur);
            // A directory reload that fails keeps the registration's own texts in the view.
            banc->services->relecture_reussie = false;
            banc->comptes(standard, sip);
            banc->lancer();
            bool silencieux = false;
            essai::attendre_que(
                [&] {
                    if (tarvenn::coeur::etat_coeur(*banc->c).verrouiller()->moteur) return true;
                    const auto s = banc->dernier_etat();
                    silencieux = s.standard.detail == silence || s.inscription.detail == silence;
                    return silencieux;
                },
                30s);
            if (!silencieux) break;
        }
        return *banc;
    }

    std::string registrar() const { return "127.0.0.1:" + std::to_string(port_registrar); }

    fakes::DossierTemporaire pairs;
    uint16_t port_registrar = 0;
    std::string lanceur;
    std::vector<moteur::ProcessusMoteur> processus;
    std::unique_ptr<BancSupervision> banc;
};

TEST_F(SuperviseurReelTest, InscritPuisRedemarreApresSigkill) {
    auto& b = demarrer(moteur::CompteStandard{registrar(), "poste1", "poste1pw"},
                       moteur::CompteSip{"alice", "alicepw", registrar(), "", "", "", "udp"});
    const auto inscrits = [](const coeur::Instantane& s) {
        return s.standard.etat == EtatInscription::inscrit && s.inscription.etat == EtatInscription::inscrit;
    };
    ASSERT_TRUE(b.attendre_etat(inscrits, 30s))
        << b.dernier_etat().standard.detail.value_or("") << b.dernier_etat().inscription.detail.value_or("");
    const auto pid = [&] {
        auto e = tarvenn::coeur::etat_coeur(*b.c).verrouiller();
        auto engin = std::dynamic_pointer_cast<moteur::MoteurBaresip>(e->moteur);
        std::lock_guard v(engin->garde()->mutex);
        return engin->garde()->processus->pid();
    }();
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(b.attendre_etat([](const coeur::Instantane& s) {
        return s.standard.etat == EtatInscription::moteur_absent &&
               s.inscription.etat == EtatInscription::moteur_absent;
    }));
    ASSERT_TRUE(b.horloge->attendre_dormeurs(1));
    b.horloge->avancer(3'000);
    ASSERT_TRUE(b.attendre_etat(inscrits, 30s)) << b.dernier_etat().standard.detail.value_or("");
    EXPECT_EQ(b.generation(), 2u);
}

TEST_F(SuperviseurReelTest, RefusDuStandardEnTcp) {
    auto& b = demarrer(moteur::CompteStandard{registrar(), "refuse", "x"}, std::nullopt);
    ASSERT_TRUE(b.attendre_etat(
        [](const coeur::Instantane& s) {
            return s.standard.etat == EtatInscription::echec &&
                   s.standard.detail ==
                       "Identifiants refusés par le standard (utilisateur ou mot de passe). Le standard est "
                       "joignable "
                       "en TCP mais refuse l'inscription.";
        },
        30s))
        << b.dernier_etat().standard.detail.value_or("");
    // The 403 reaction read the directory again (nothing to adopt here).
    EXPECT_TRUE(essai::attendre_que([&] { return b.services->relectures >= 1; }));
}

TEST_F(SuperviseurReelTest, SansTcpLeStandardPasseEnUdp) {
    const auto port = moteur::test::port_libre();
    lancer(sipp, {"-sf", scenarios + "/uas-register-503.xml", "-i", "127.0.0.1", "-p", std::to_string(port),
                  "-nd", "-nostdin"});
    ASSERT_TRUE(moteur::test::attendre_ecoute_udp(port, 10s));
    auto& b =
        demarrer(moteur::CompteStandard{"127.0.0.1:" + std::to_string(port), "poste1", "p"}, std::nullopt);
    ASSERT_TRUE(b.attendre_etat(
        [](const coeur::Instantane& s) {
            return s.standard.detail ==
                   "Le standard ne répond ni en TCP ni en UDP (réseau, pare-feu ou adresse du serveur).";
        },
        30s))
        << b.dernier_etat().standard.detail.value_or("");
    EXPECT_EQ(supervision::etat_supervision(*b.c).verrouiller()->transport_standard,
              moteur::TransportStandard::udp);
}

}  // namespace
}  // namespace tarvenn::supervision::test
