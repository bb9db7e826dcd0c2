// Debian's engine (baresip 1.0) started from our configuration folder, with SIP peers played by sipp on
// 127.0.0.1: the control port answers, accounts come and go, registrations and an incoming call give their
// events, and stopping leaves no engine process. Skipped where the engine package is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <asio/post.hpp>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "execution/runtime.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/resultat_tache.h"
#include "moteur/compte_sip.h"
#include "moteur/configuration_moteur.h"
#include "moteur/demarrage_moteur.h"
#include "moteur/moteur_baresip.h"
#include "outils_moteur.h"

namespace tarvenn::moteur {
namespace {

using namespace std::chrono_literals;

constexpr const char* moteur_debian = "/usr/bin/baresip";
constexpr const char* sipp = "/usr/bin/sipp";
const std::string scenarios = std::string(TARVENN_DONNEES_TEST) + "/sip";

class MoteurReelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(moteur_debian)) {
            GTEST_SKIP() << "paquet baresip-core absent : tests du moteur réel sautés";
        }
        port_sip_ = test::port_libre(true);
        ASSERT_NE(port_sip_, 0);
        ConfigurationMoteur config;
        config.dossier = donnees_.chemin() / "moteur";
        config.dossier_enregistrements = donnees_.chemin() / "enregistrements-en-cours";
        config.dossier_modules = choisir_dossier_modules(moteur_debian);
        // Keeps the engine's SIP side on the loopback interface.
        config.adresse_sip = "127.0.0.1:" + std::to_string(port_sip_);
        config.uuid_instance = "0f8fad5b-d9cb-469f-a165-70867728950e";
        dossier_moteur_ = config.dossier;
        auto futur = fakes::lancer_futur(runtime_, demarrer_moteur(runtime_, moteur_debian, config));
        auto demarre = fakes::obtenir(futur);
        ASSERT_TRUE(demarre.has_value()) << demarre.error();
        ASSERT_TRUE(demarre->has_value()) << demarre->error();
        evenements_ = std::move((*demarre)->evenements);
        port_controle_ = (*demarre)->port;
        moteur_ = (*demarre)->moteur;
        std::lock_guard verrou(moteur_->garde()->mutex);
        pid_ = moteur_->garde()->processus->pid();
    }

    void TearDown() override {
        if (moteur_) arreter_sur_le_runtime();
        pairs_.clear();
    }

    void arreter_sur_le_runtime() {
        std::promise<void> fait;
        asio::post(runtime_.contexte(), [&] {
            moteur_->arreter_moteur();
            fait.set_value();
        });
        ASSERT_EQ(fait.get_future().wait_for(10s), std::future_status::ready);
    }

    ResultatCommande envoyer(const CommandeMoteur& commande) {
        auto r = moteur_->envoyer_commande(commande).attendre_pour(15s);
        EXPECT_TRUE(r.has_value()) << "le moteur n'a pas répondu";
        return r.value_or(std::unexpected(std::string("pas de réponse")));
    }

    // The first event that `accepte`, within `limite`; the others are skipped.
    std::optional<EvenementMoteur> attendre_evenement(
        const std::function<bool(const EvenementMoteur&)>& accepte, std::chrono::milliseconds limite = 15s) {
        auto fin = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fin) {
            auto reste =
                std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
            auto e = evenements_.recevoir_pour(std::max(reste, 1ms));
            if (!e) return std::nullopt;
            if (accepte(*e)) return e;
        }
        return std::nullopt;
    }

    // Starts sipp with `arguments` plus its local, media and control ports on 127.0.0.1.
    ProcessusMoteur& lancer_sipp(std::vector<std::string> arguments, uint16_t port_local) {
        for (auto a : {"-i", "127.0.0.1", "-nd", "-nostdin"})
            arguments.emplace_back(a);
        arguments.insert(arguments.end(),
                         {"-p", std::to_string(port_local), "-mp", std::to_string(test::port_libre()), "-cp",
                          std::to_string(test::port_libre())});
        auto p = ProcessusMoteur::lancer(sipp, arguments);
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
        pairs_.push_back(std::move(*p));
        return pairs_.back();
    }

    // A registrar answering "200 OK": the 503 registrar scenario with its status line changed.
    std::string scenario_registrar_200() {
        std::ifstream f(scenarios + "/uas-register-503.xml");
        std::stringstream s;
        s << f.rdbuf();
        std::string texte =
            std::regex_replace(s.str(), std::regex("SIP/2.0 503 Service Unavailable"), "SIP/2.0 200 OK");
        texte =
            std::regex_replace(texte, std::regex("Retry-After: 30"), "[last_Contact:]\n      Expires: 600");
        return donnees_.ecrire("uas-register-200.xml", texte);
    }

    bool sipp_present() const { return std::filesystem::exists(sipp); }

    execution::Runtime runtime_;
    fakes::DossierTemporaire donnees_;
    std::filesystem::path dossier_moteur_;
    uint16_t port_sip_ = 0;
    uint16_t port_controle_ = 0;
    pid_t pid_ = -1;
    RecepteurEvenements evenements_;
    std::shared_ptr<MoteurBaresip> moteur_;
    std::vector<ProcessusMoteur> pairs_;
};

bool est_inscription(const EvenementMoteur& e, bool reussie) {
    auto* i = std::get_if<Inscription>(&e);
    return i != nullptr && !i->en_cours && i->reussie == reussie;
}

TEST_F(MoteurReelTest, PortDeControleComptesEtArret) {
    // The control port listens on the loopback address only.
    EXPECT_EQ(test::ecoutes_tcp(port_controle_), std::vector<std::string>{"0100007F"});
    // A command that engine lacks: its refusal text comes back unchanged.
    EXPECT_EQ(envoyer(RetirerTousComptes{}),
              ResultatCommande(std::unexpected(std::string("command not found (uadelall)\n"))));
    const uint16_t muet = test::port_libre();
    CompteSip exterieur{"alice", "alicepw", "127.0.0.1:" + std::to_string(muet), "", "", "Cabinet \"Test\"",
                        ""};
    EXPECT_TRUE(envoyer(AjouterCompte{ligne_compte_sip(exterieur, 600)}).has_value());
    CompteStandard standard{"127.0.0.1:" + std::to_string(muet), "p-12", "s3cret"};
    EXPECT_TRUE(
        envoyer(AjouterCompte{ligne_compte_standard(standard, TransportStandard::udp, "stun:127.0.0.1:3478")})
            .has_value());
    EXPECT_TRUE(envoyer(RetirerCompte{aor_compte(exterieur)}).has_value());
    EXPECT_TRUE(envoyer(RetirerCompte{aor_compte(compte_depuis_standard(standard, TransportStandard::udp))})
                    .has_value());
    ASSERT_FALSE(test::processus_contenant(dossier_moteur_.string()).empty());

    arreter_sur_le_runtime();
    std::optional<int> statut;
    for (int i = 0; i < 500 && !statut; ++i) {
        {
            std::lock_guard verrou(moteur_->garde()->mutex);
            statut = moteur_->garde()->statut_final;
        }
        if (!statut) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(statut.has_value()) << "le moteur n'a pas été arrêté";
    EXPECT_TRUE(test::processus_contenant(dossier_moteur_.string()).empty());
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid_)));
    // The link ends with the engine: one `MoteurArrete` reaches the queue (the engine may send its own
    // first).
    EXPECT_TRUE(
        attendre_evenement([](const EvenementMoteur& e) { return std::holds_alternative<MoteurArrete>(e); }));
    moteur_.reset();
}

TEST_F(MoteurReelTest, InscriptionsAupresDeRegistrarsSipp) {
    if (!sipp_present()) GTEST_SKIP() << "paquet sip-tester absent : pas de pair SIP";
    const uint16_t port_ok = test::port_libre();
    const uint16_t port_503 = test::port_libre();
    lancer_sipp({"-sf", scenario_registrar_200()}, port_ok);
    lancer_sipp({"-sf", scenarios + "/uas-register-503.xml"}, port_503);
    ASSERT_TRUE(test::attendre_ecoute_udp(port_ok, 10s));
    ASSERT_TRUE(test::attendre_ecoute_udp(port_503, 10s));

    CompteStandard standard{"127.0.0.1:" + std::to_string(port_ok), "poste", "pw"};
    ASSERT_TRUE(envoyer(AjouterCompte{ligne_compte_standard(standard, TransportStandard::udp, std::nullopt)})
                    .has_value());
    auto ok = attendre_evenement([](const EvenementMoteur& e) { return est_inscription(e, true); });
    ASSERT_TRUE(ok.has_value()) << "pas de REGISTER_OK";
    EXPECT_EQ(std::get<Inscription>(*ok).compte, "sip:poste@127.0.0.1:" + std::to_string(port_ok));
    EXPECT_EQ(std::get<Inscription>(*ok).detail, "200 OK");

    CompteStandard refuse{"127.0.0.1:" + std::to_string(port_503), "sam", "pw"};
    ASSERT_TRUE(envoyer(AjouterCompte{ligne_compte_standard(refuse, TransportStandard::udp, std::nullopt)})
                    .has_value());
    auto echec = attendre_evenement([](const EvenementMoteur& e) { return est_inscription(e, false); });
    ASSERT_TRUE(echec.has_value()) << "pas de REGISTER_FAIL";
    EXPECT_EQ(std::get<Inscription>(*echec).detail, "503 Service Unavailable");
    EXPECT_EQ(std::get<Inscription>(*echec).compte, "sip:sam@127.0.0.1:" + std::to_string(port_503));
}

TEST_F(MoteurReelTest, AppelEntrantRefusePuisFerme) {
    if (!sipp_present()) GTEST_SKIP() << "paquet sip-tester absent : pas de pair SIP";
    const uint16_t port_registrar = test::port_libre();
    lancer_sipp({"-sf", scenario_registrar_200()}, port_registrar);
    ASSERT_TRUE(test::attendre_ecoute_udp(port_registrar, 10s));
    CompteSip alice{"alice", "alicepw", "127.0.0.1:" + std::to_string(port_registrar), "", "", "", "udp"};
    auto ligne = ligne_compte_sip(alice, 600);
    // No voicemail server here: the account does not subscribe (that would hold the engine's exit).
    ligne.replace(ligne.find(";mwi=yes"), 8, ";mwi=no");
    ASSERT_TRUE(envoyer(AjouterCompte{ligne}).has_value());
    ASSERT_TRUE(attendre_evenement([](const EvenementMoteur& e) { return est_inscription(e, true); }));

    // The calling peer goes straight to the engine's SIP port and expects a refusal.
    auto& appelant = lancer_sipp({"127.0.0.1:" + std::to_string(port_sip_), "-sf",
                                  scenarios + "/uac-reject.xml", "-s", "alice", "-m", "1", "-timeout", "30"},
                                 test::port_libre());
    auto entrant = attendre_evenement([](const EvenementMoteur& e) {
        return std::holds_alternative<AppelRecuSurCompte>(e) || std::holds_alternative<AppelRecu>(e);
    });
    ASSERT_TRUE(entrant.has_value()) << "pas de CALL_INCOMING";
    auto* appel = std::get_if<AppelRecuSurCompte>(&*entrant);
    ASSERT_NE(appel, nullptr);
    EXPECT_EQ(appel->compte, "sip:alice@127.0.0.1:" + std::to_string(port_registrar));
    EXPECT_TRUE(appel->distant.starts_with("sip:0622334455@127.0.0.1")) << appel->distant;
    EXPECT_FALSE(appel->appel.empty());

    EXPECT_TRUE(envoyer(RefuserOccupe{appel->appel}).has_value());
    auto ferme = attendre_evenement([&](const EvenementMoteur& e) {
        auto* t = std::get_if<AppelTermine>(&e);
        return t != nullptr && t->appel == appel->appel;
    });
    ASSERT_TRUE(ferme.has_value()) << "pas de CALL_CLOSED";

    // The caller got its final refusal and ended its scenario well.
    std::optional<bool> fini;
    for (int i = 0; i < 1000 && fini != std::optional<bool>(true); ++i) {
        fini = appelant.a_termine();
        if (fini != std::optional<bool>(true)) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(fini, std::optional<bool>(true));
    EXPECT_TRUE(WIFEXITED(*appelant.statut()) && WEXITSTATUS(*appelant.statut()) == 0);
}

}  // namespace
}  // namespace tarvenn::moteur
