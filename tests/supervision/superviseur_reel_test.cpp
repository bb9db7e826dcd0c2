// The supervisor in front of the real engine: the engine gateway drives Debian's engine, kamailio is the
// registrar (accepting, or refusing the user "refuse" with 403) and sipp a registrar answering 503, all on
// free ports of 127.0.0.1. Both accounts register; the engine killed with SIGKILL is started again 3 s later
// (manual clock) and the accounts register again; refusals give their texts; a switch without TCP falls back
// to UDP. Skipped where those packages are absent.
#include <gtest/gtest.h>
#include <signal.h>

#include <fmt/format.h>
#include <sys/socket.h>

#include <array>
#include <asio/ip/udp.hpp>
#include <regex>
#include <thread>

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
        texte_kamailio = texte;
        demarrer_kamailio();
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

    // kamailio on its configuration, over UDP and TCP or over UDP alone. Its processes are those whose command
    // line names that configuration.
    void demarrer_kamailio(bool avec_tcp = true) {
        auto texte = texte_kamailio;
        if (!avec_tcp) texte = std::regex_replace(texte, std::regex("\nlisten=tcp:[^\n]*"), "");
        cfg_kamailio = pairs.ecrire("kamailio.cfg", texte);
        const auto run = pairs.chemin() / "kamailio";
        std::filesystem::create_directories(run);
        lancer(kamailio, {"-f", cfg_kamailio, "-DD", "-E", "-n", "1", "-P", (run / "k.pid").string(), "-Y",
                          run.string(), "-w", run.string()});
    }
    void signaler_kamailio(int signal) {
        for (int pid : moteur::test::processus_contenant(cfg_kamailio))
            ::kill(pid, signal);
    }
    // Asked to stop (again while it starts its processes), killed past 5 s.
    void arreter_kamailio() {
        const auto debut = std::chrono::steady_clock::now();
        ASSERT_TRUE(essai::attendre_que(
            [&] {
                signaler_kamailio(std::chrono::steady_clock::now() - debut < 5s ? SIGTERM : SIGKILL);
                return moteur::test::processus_contenant(cfg_kamailio).empty();
            },
            10s));
    }

    // The SIP status kamailio gives a request for `utilisateur` (an OPTIONS, as a caller's phone would reach
    // the station): 200 when it reached the registered engine, 404 while kamailio knows no registration of
    // it; 0 without an answer within a second.
    int statut_vers(const std::string& utilisateur) {
        asio::io_context io;
        asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        const auto local = s.local_endpoint();
        const auto requete = fmt::format(
            "OPTIONS sip:{0}@{1} SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:{2};branch=z9hG4bKappelant{3}\r\n"
            "Max-Forwards: 70\r\nFrom: <sip:appelant@127.0.0.1>;tag=a{3}\r\nTo: <sip:{0}@{1}>\r\n"
            "Call-ID: appelant{3}@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n",
            utilisateur, registrar(), local.port(), ++essais_appelant);
        s.send_to(asio::buffer(requete), {asio::ip::make_address("127.0.0.1"), port_registrar});
        timeval delai{1, 0};
        ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai);
        std::array<char, 4096> zone;
        const auto n = ::recv(s.native_handle(), zone.data(), zone.size(), 0);
        const std::string lu(zone.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
        return lu.starts_with("SIP/2.0 ") ? std::atoi(lu.c_str() + 8) : 0;
    }
    // Seconds from now until a request for `utilisateur` reaches the engine through kamailio; none past
    // `limite`.
    std::optional<double> secondes_avant_joignable(const std::string& utilisateur, std::chrono::seconds limite) {
        const auto debut = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - debut < limite) {
            if (statut_vers(utilisateur) == 200)
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
            std::this_thread::sleep_for(200ms);
        }
        return std::nullopt;
    }

    fakes::DossierTemporaire pairs;
    uint16_t port_registrar = 0;
    std::string texte_kamailio;
    std::string cfg_kamailio;
    int essais_appelant = 0;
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

// The switch restarted (its registrations lost) and frozen (it stops answering), with the station over TCP and,
// for a switch without TCP, over UDP. The switch's account registers every 30 s, as in production.
class StandardInterrompuTest : public SuperviseurReelTest, public ::testing::WithParamInterface<bool> {
  protected:
    // The station registered with the switch, over TCP (parameter true) or UDP.
    BancSupervision& inscrire_poste() {
        if (!GetParam()) {
            arreter_kamailio();
            demarrer_kamailio(false);
            EXPECT_TRUE(moteur::test::attendre_ecoute_udp(port_registrar, 10s));
        }
        auto& b = demarrer(moteur::CompteStandard{registrar(), "poste1", "poste1pw"}, std::nullopt);
        EXPECT_TRUE(b.attendre_etat(
            [](const coeur::Instantane& s) { return s.standard.etat == EtatInscription::inscrit; }, 60s))
            << b.dernier_etat().standard.detail.value_or("");
        EXPECT_EQ(etat_supervision(*b.c).verrouiller()->transport_standard,
                  GetParam() ? moteur::TransportStandard::tcp : moteur::TransportStandard::udp);
        EXPECT_EQ(statut_vers("poste1"), 200);
        return b;
    }
    // The switch's words when it stops answering, over the station's transport.
    std::string texte_sans_reponse() const {
        return GetParam() ? "Le standard ne répond pas (réseau, pare-feu ou adresse du serveur)."
                          : "Le standard ne répond ni en TCP ni en UDP (réseau, pare-feu ou adresse du serveur).";
    }
};

// The switch restarted a second after a registration, so that the engine's own next refresh is some 25 s away:
// the station is registered again, and a caller reaches it, within a few seconds of the switch being back;
// meanwhile the state says the switch does not answer (never that it refused).
TEST_P(StandardInterrompuTest, LeStandardRedemarreLePosteSeReinscritAussitot) {
    auto& b = inscrire_poste();
    std::this_thread::sleep_for(1s);
    arreter_kamailio();
    const auto sans_reponse = texte_sans_reponse();
    EXPECT_TRUE(b.attendre_etat(
        [&](const coeur::Instantane& s) {
            return s.standard.etat == EtatInscription::echec && s.standard.detail == sans_reponse;
        },
        10s))
        << static_cast<int>(b.dernier_etat().standard.etat) << " "
        << b.dernier_etat().standard.detail.value_or("");
    std::this_thread::sleep_for(2s);
    demarrer_kamailio(GetParam());
    ASSERT_TRUE(moteur::test::attendre_ecoute_udp(port_registrar, 10s));
    const auto secondes = secondes_avant_joignable("poste1", 40s);
    std::cout << "standard revenu : poste joignable après "
              << (secondes ? std::to_string(*secondes) : std::string("plus de 40")) << " s\n";
    ASSERT_TRUE(secondes);
    EXPECT_LE(*secondes, 10.0);
    EXPECT_TRUE(b.attendre_etat(
        [](const coeur::Instantane& s) { return s.standard.etat == EtatInscription::inscrit; }, 10s));
}

// The switch frozen (its processes stopped, its ports still open): the state says it no longer answers within
// one registration interval (30 s; the engine alone says so some 55 s later), and the station registers again
// soon after it runs again.
TEST_P(StandardInterrompuTest, LeStandardFigeSeVoitDansLIntervalle) {
    auto& b = inscrire_poste();
    signaler_kamailio(SIGSTOP);
    const auto debut = std::chrono::steady_clock::now();
    const auto sans_reponse = texte_sans_reponse();
    const bool vu = b.attendre_etat(
        [&](const coeur::Instantane& s) {
            return s.standard.etat == EtatInscription::echec && s.standard.detail == sans_reponse;
        },
        45s);
    const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    std::cout << "standard figé : vu après " << secondes << " s\n";
    signaler_kamailio(SIGCONT);
    ASSERT_TRUE(vu) << static_cast<int>(b.dernier_etat().standard.etat) << " "
                    << b.dernier_etat().standard.detail.value_or("");
    EXPECT_LE(secondes, 30.0);
    const auto retour = secondes_avant_joignable("poste1", 40s);
    ASSERT_TRUE(retour);
    EXPECT_LE(*retour, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Transports, StandardInterrompuTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Tcp" : "Udp"); });

}  // namespace
}  // namespace tarvenn::supervision::test
