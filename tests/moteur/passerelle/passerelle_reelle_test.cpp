// The gateway program started by the program's own engine start, in front of Debian's engine 1.0, with
// kamailio as registrar and proxy and sipp as answering and calling peers, all on free ports of 127.0.0.1:
// registration, an outgoing call that learns its id, an incoming call answered, call commands and the
// refusals of what that engine lacks, TLS accounts checked against the trust file, and how the engine's end
// and the gateway's end are seen. Skipped where those packages are absent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <asio/post.hpp>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "execution/runtime.h"
#include "fakes/certificats_factices.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/resultat_tache.h"
#include "moteur/compte_sip.h"
#include "moteur/configuration_moteur.h"
#include "moteur/demarrage_moteur.h"
#include "moteur/moteur_baresip.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"

namespace tarvenn::moteur::passerelle {
namespace {

using namespace std::chrono_literals;

constexpr const char* kamailio = "/usr/sbin/kamailio";
constexpr const char* sipp = "/usr/bin/sipp";
constexpr const char* python = "/usr/bin/python3";
const std::string scenarios = std::string(TARVENN_DONNEES_TEST) + "/sip";

std::string lire(const std::string& chemin) {
    std::ifstream f(chemin);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

template <class T>
const T* comme(const std::optional<EvenementMoteur>& e) {
    return e ? std::get_if<T>(&*e) : nullptr;
}

class PasserelleReelleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* requis : {moteur_distribution, kamailio, sipp}) {
            if (!std::filesystem::exists(requis))
                GTEST_SKIP() << requis << " absent : tests de la passerelle devant le moteur réel sautés";
        }
        port_registrar_ = test::port_libre();
        port_uas_ = test::port_libre();
        port_sip_ = test::port_libre(true);
        ASSERT_NE(port_registrar_ * port_uas_ * port_sip_, 0);
        lancer_kamailio();
        lancer_pair(
            {"-sf", scenarios + "/uas-answer.xml", "-rtp_echo", "-set", "frag", "SIP/2.0 486 Busy Here"},
            port_uas_);
        ASSERT_TRUE(test::attendre_ecoute_udp(port_registrar_, 10s)) << "kamailio n'écoute pas";
        ASSERT_TRUE(test::attendre_ecoute_udp(port_uas_, 10s)) << "sipp n'écoute pas";
    }

    void TearDown() override {
        if (moteur_) arreter_sur_le_runtime();
        pairs_.clear();
        if (registrar_) {
            // Its workers follow the main process when it is asked to end.
            ::kill(registrar_->pid(), SIGTERM);
            for (int i = 0; i < 200 && registrar_->a_termine() != std::optional<bool>(true); ++i)
                std::this_thread::sleep_for(10ms);
            registrar_.reset();
        }
    }

    // The repository's kamailio configuration, moved to this test's free ports.
    void lancer_kamailio() {
        auto texte = lire(scenarios + "/kamailio-test.cfg");
        texte = std::regex_replace(texte, std::regex(":5060"), ":" + std::to_string(port_registrar_));
        texte = std::regex_replace(texte, std::regex(":5070"), ":" + std::to_string(port_uas_));
        texte = std::regex_replace(texte, std::regex(":5090"), ":" + std::to_string(test::port_libre()));
        auto cfg = donnees_.ecrire("kamailio.cfg", texte);
        auto run = donnees_.chemin() / "kamailio";
        std::filesystem::create_directories(run);
        auto p = ProcessusMoteur::lancer(
            kamailio, {"-f", cfg, "-DD", "-E", "-n", "1", "-P", (run / "k.pid").string(), "-Y", run.string(),
                       "-w", run.string()});
        ASSERT_TRUE(p.has_value()) << (p ? "" : p.error());
        registrar_.emplace(std::move(*p));
    }

    ProcessusMoteur& lancer_pair(std::vector<std::string> arguments, uint16_t port_local) {
        arguments.insert(arguments.end(), {"-i", "127.0.0.1", "-p", std::to_string(port_local), "-mi",
                                           "127.0.0.1", "-mp", std::to_string(test::port_libre()), "-cp",
                                           std::to_string(test::port_libre()), "-nd", "-nostdin"});
        auto p = ProcessusMoteur::lancer(sipp, arguments);
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
        pairs_.push_back(std::move(*p));
        return pairs_.back();
    }

    // Starts the gateway as the program starts any engine. Without sound hardware the test's audio drivers
    // (a sine source, silent sinks) are put into the configuration before the gateway reads it.
    void demarrer(std::optional<std::filesystem::path> fichier_ca = std::nullopt) {
        auto lanceur = donnees_.ecrire("lanceur.sh",
                                       "#!/bin/sh\nsed -i -e 's/^audio_source .*/audio_source ausine,440/' "
                                       "-e 's/^audio_player .*/audio_player aubridge,spk/' -e "
                                       "'s/^audio_alert .*/audio_alert aubridge,alerte/' "
                                       "\"$2/config\"\nexec " TARVENN_PASSERELLE " \"$@\"\n");
        std::filesystem::permissions(lanceur, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        ConfigurationMoteur config;
        config.dossier = donnees_.chemin() / "moteur";
        config.dossier_enregistrements = donnees_.chemin() / "enregistrements-en-cours";
        config.adresse_sip = "127.0.0.1:" + std::to_string(port_sip_);
        config.uuid_instance = "0f8fad5b-d9cb-469f-a165-70867728950e";
        config.fichier_ca = std::move(fichier_ca);
        dossier_moteur_ = config.dossier;
        auto futur = fakes::lancer_futur(runtime_, demarrer_moteur(runtime_, lanceur, config));
        auto demarre = fakes::obtenir(futur);
        ASSERT_TRUE(demarre.has_value()) << demarre.error();
        ASSERT_TRUE(demarre->has_value()) << demarre->error();
        evenements_ = std::move((*demarre)->evenements);
        moteur_ = (*demarre)->moteur;
    }

    void arreter_sur_le_runtime() {
        std::promise<void> fait;
        asio::post(runtime_.contexte(), [&] {
            moteur_->arreter_moteur();
            fait.set_value();
        });
        ASSERT_EQ(fait.get_future().wait_for(10s), std::future_status::ready);
    }

    // The engine 1.0's process behind the gateway (its command line names the gateway's copy).
    std::vector<int> moteurs_derriere() const {
        return test::processus_contenant((dossier_moteur_ / nom_copie).string());
    }

    bool passerelle_terminee(std::chrono::milliseconds limite) {
        auto fin = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fin) {
            {
                std::lock_guard verrou(moteur_->garde()->mutex);
                if (moteur_->garde()->statut_final) return true;
                auto& p = moteur_->garde()->processus;
                if (p && p->a_termine() == std::optional<bool>(true)) return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    ResultatCommande envoyer(const CommandeMoteur& commande) {
        auto r = moteur_->envoyer_commande(commande).attendre_pour(15s);
        EXPECT_TRUE(r.has_value()) << "la passerelle n'a pas répondu";
        return r.value_or(std::unexpected(std::string("pas de réponse")));
    }

    std::optional<EvenementMoteur> attendre(const std::function<bool(const EvenementMoteur&)>& accepte,
                                            std::chrono::milliseconds limite = 15s) {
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

    template <class T>
    std::optional<EvenementMoteur> attendre_appel(const std::string& appel,
                                                  std::chrono::milliseconds limite = 15s) {
        return attendre(
            [&](const EvenementMoteur& e) {
                auto* t = std::get_if<T>(&e);
                return t != nullptr && t->appel == appel;
            },
            limite);
    }

    // Alice on the registrar, without voicemail subscription (nothing answers it here).
    std::string inscrire_alice() {
        CompteSip alice{"alice", "alicepw", "127.0.0.1:" + std::to_string(port_registrar_), "", "",
                        "",      "udp"};
        auto ligne = ligne_compte_sip(alice, 600);
        ligne.replace(ligne.find(";mwi=yes"), 8, ";mwi=no");
        EXPECT_TRUE(envoyer(AjouterCompte{ligne}).has_value());
        auto inscrit = attendre([](const EvenementMoteur& e) {
            auto* i = std::get_if<Inscription>(&e);
            return i != nullptr && !i->en_cours;
        });
        EXPECT_NE(comme<Inscription>(inscrit), nullptr) << "pas d'inscription";
        if (auto* i = comme<Inscription>(inscrit)) {
            EXPECT_TRUE(i->reussie) << i->detail.value_or("");
            EXPECT_EQ(i->compte, "sip:alice@127.0.0.1:" + std::to_string(port_registrar_));
        }
        return "127.0.0.1:" + std::to_string(port_registrar_);
    }

    execution::Runtime runtime_;
    fakes::DossierTemporaire donnees_;
    std::filesystem::path dossier_moteur_;
    uint16_t port_registrar_ = 0;
    uint16_t port_uas_ = 0;
    uint16_t port_sip_ = 0;
    std::optional<ProcessusMoteur> registrar_;
    std::vector<ProcessusMoteur> pairs_;
    RecepteurEvenements evenements_;
    std::shared_ptr<MoteurBaresip> moteur_;
};

TEST_F(PasserelleReelleTest, AppelSortantEtabliCommandesPuisTermine) {
    demarrer();
    auto registrar = inscrire_alice();
    ASSERT_TRUE(envoyer(Composer{"sip:uas1@" + registrar}).has_value());
    auto sortant = attendre([](const EvenementMoteur& e) { return std::holds_alternative<AppelSortant>(e); });
    auto* annonce = comme<AppelSortant>(sortant);
    ASSERT_NE(annonce, nullptr) << "l'appel sortant n'a pas appris son identifiant";
    EXPECT_TRUE(annonce->distant.starts_with("sip:uas1@127.0.0.1")) << annonce->distant;
    const auto appel = annonce->appel;
    ASSERT_TRUE(attendre_appel<AppelEtabli>(appel).has_value()) << "appel non établi";

    EXPECT_TRUE(envoyer(Attente{appel, true}).has_value());
    EXPECT_TRUE(envoyer(Attente{appel, false}).has_value());
    auto muet = envoyer(Muet{appel, true});
    ASSERT_TRUE(muet.has_value());
    EXPECT_NE(muet->find("call muted"), std::string::npos) << *muet;
    // Asked twice, the state stays: that engine's toggle is undone.
    muet = envoyer(Muet{appel, true});
    ASSERT_TRUE(muet.has_value());
    EXPECT_NE(muet->find("call muted"), std::string::npos) << *muet;
    auto parle = envoyer(Muet{appel, false});
    ASSERT_TRUE(parle.has_value());
    EXPECT_NE(parle->find("call un-muted"), std::string::npos) << *parle;
    EXPECT_TRUE(envoyer(Dtmf{appel, "1#"}).has_value());
    // A call the engine does not know is refused, and the call in progress is not touched.
    EXPECT_FALSE(envoyer(Raccrocher{"inconnu"}).has_value());
    // What that engine lacks takes the refusal paths; do-not-disturb stays with the program.
    EXPECT_EQ(envoyer(Conference{}),
              ResultatCommande(std::unexpected(std::string("command not found (conference)\n"))));
    auto assiste = envoyer(DebuterTransfertAssiste{appel, "sip:uas2@" + registrar});
    ASSERT_FALSE(assiste.has_value());
    EXPECT_NE(assiste.error().find("command not found (atransferstart)"), std::string::npos)
        << assiste.error();
    EXPECT_TRUE(envoyer(NePasDeranger{true}).has_value());

    EXPECT_TRUE(envoyer(Raccrocher{appel}).has_value());
    auto termine = attendre_appel<AppelTermine>(appel);
    ASSERT_NE(comme<AppelTermine>(termine), nullptr) << "appel non terminé";
    EXPECT_EQ(comme<AppelTermine>(termine)->detail, "Connection reset by user");
}

TEST_F(PasserelleReelleTest, AppelLacheApresTransfertEchoueEstTermine) {
    demarrer();
    auto registrar = inscrire_alice();
    ASSERT_TRUE(envoyer(Composer{"sip:uas1@" + registrar}).has_value());
    auto sortant = attendre([](const EvenementMoteur& e) { return std::holds_alternative<AppelSortant>(e); });
    auto* annonce = comme<AppelSortant>(sortant);
    ASSERT_NE(annonce, nullptr);
    const auto appel = annonce->appel;
    ASSERT_TRUE(attendre_appel<AppelEtabli>(appel).has_value());
    // The answering peer reports the transfer target busy; that engine then drops the call without closing
    // it.
    EXPECT_TRUE(envoyer(Transferer{appel, "sip:uas2@" + registrar}).has_value());
    auto echec = attendre_appel<TransfertEchoue>(appel);
    ASSERT_NE(comme<TransfertEchoue>(echec), nullptr);
    EXPECT_EQ(comme<TransfertEchoue>(echec)->detail, "486 Busy Here");
    auto termine = attendre_appel<AppelTermine>(appel, 10s);
    ASSERT_NE(comme<AppelTermine>(termine), nullptr) << "l'appel lâché n'a pas été terminé";
    EXPECT_EQ(comme<AppelTermine>(termine)->detail, "transfer failed");
}

TEST_F(PasserelleReelleTest, AppelEntrantDecrochePuisRaccroche) {
    demarrer();
    auto registrar = inscrire_alice();
    lancer_pair({registrar, "-sf", scenarios + "/uac-call.xml", "-s", "alice", "-m", "1", "-timeout", "60"},
                test::port_libre());
    auto entrant =
        attendre([](const EvenementMoteur& e) { return std::holds_alternative<AppelRecuSurCompte>(e); });
    auto* recu = comme<AppelRecuSurCompte>(entrant);
    ASSERT_NE(recu, nullptr) << "pas d'appel entrant";
    EXPECT_EQ(recu->compte, "sip:alice@" + registrar);
    EXPECT_EQ(recu->nom, "Cabinet Test");
    EXPECT_TRUE(recu->distant.starts_with("sip:0611223344@127.0.0.1")) << recu->distant;
    const auto appel = recu->appel;
    EXPECT_TRUE(envoyer(Accepter{appel}).has_value());
    ASSERT_TRUE(attendre_appel<AppelEtabli>(appel).has_value()) << "appel non décroché";
    EXPECT_TRUE(envoyer(Raccrocher{appel}).has_value());
    ASSERT_TRUE(attendre_appel<AppelTermine>(appel).has_value()) << "appel non terminé";
}

TEST_F(PasserelleReelleTest, CompteTlsVerifieContreLeFichierDeConfiance) {
    auto confiance = fakes::generer_certificats_factices();
    auto etranger = fakes::generer_certificats_factices();
    auto fichier_ca = donnees_.ecrire("standard-ca.pem", confiance.autorite_pem);
    // Two registrars over TLS: one with a certificate from the trusted authority, one from another.
    const uint16_t port_bon = test::port_libre();
    const uint16_t port_etranger = test::port_libre();
    for (auto [port, certificats, nom] :
         {std::tuple{port_bon, &confiance, "bon"}, std::tuple{port_etranger, &etranger, "etranger"}}) {
        auto certificat = donnees_.ecrire(std::string(nom) + ".pem", certificats->certificat_pem);
        auto cle = donnees_.ecrire(std::string(nom) + ".key", certificats->cle_privee_pem);
        auto p = ProcessusMoteur::lancer(
            python, {scenarios + "/tls-registrar.py", certificat, cle, std::to_string(port)});
        ASSERT_TRUE(p.has_value());
        pairs_.push_back(std::move(*p));
    }
    for (auto port : {port_bon, port_etranger}) {
        bool ecoute = false;
        for (int i = 0; i < 250 && !ecoute; ++i) {
            ecoute = !test::ecoutes_tcp(port).empty();
            if (!ecoute) std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(ecoute) << "registrar TLS absent sur " << port;
    }
    demarrer(fichier_ca);

    auto ligne = [](uint16_t port) {
        return "<sip:tina@127.0.0.1:" + std::to_string(port) +
               ";transport=tls>;auth_pass=x;regint=600;answermode=manual;audio_codecs=PCMU;mwi=no";
    };
    auto refuse = envoyer(AjouterCompte{ligne(port_etranger)});
    ASSERT_FALSE(refuse.has_value()) << "certificat étranger accepté";
    EXPECT_TRUE(refuse.error().starts_with(
        "certificat TLS du serveur 127.0.0.1:" + std::to_string(port_etranger) + " refusé : "))
        << refuse.error();

    ASSERT_TRUE(envoyer(AjouterCompte{ligne(port_bon)}).has_value());
    auto inscrit = attendre([](const EvenementMoteur& e) {
        auto* i = std::get_if<Inscription>(&e);
        return i != nullptr && !i->en_cours;
    });
    ASSERT_NE(comme<Inscription>(inscrit), nullptr);
    EXPECT_TRUE(comme<Inscription>(inscrit)->reussie);
    EXPECT_EQ(comme<Inscription>(inscrit)->compte, "sip:tina@127.0.0.1:" + std::to_string(port_bon));
}

TEST_F(PasserelleReelleTest, MoteurQuiMeurtVuCommeArretDuMoteur) {
    demarrer();
    auto derriere = moteurs_derriere();
    ASSERT_EQ(derriere.size(), 1u);
    ::kill(derriere.front(), SIGKILL);
    auto arret =
        attendre([](const EvenementMoteur& e) { return std::holds_alternative<MoteurArrete>(e); }, 5s);
    ASSERT_TRUE(arret.has_value()) << "la fin du moteur n'a pas été vue";
    EXPECT_EQ(envoyer(Conference{}), ResultatCommande(std::unexpected(std::string("moteur SIP arrêté"))));
    EXPECT_TRUE(passerelle_terminee(5s)) << "la passerelle survit à son moteur";
}

TEST_F(PasserelleReelleTest, ArreterLaPasserelleArreteLeMoteur) {
    demarrer();
    inscrire_alice();
    ASSERT_EQ(moteurs_derriere().size(), 1u);
    arreter_sur_le_runtime();
    EXPECT_TRUE(passerelle_terminee(5s));
    bool parti = false;
    for (int i = 0; i < 250 && !parti; ++i) {
        parti = moteurs_derriere().empty();
        if (!parti) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(parti) << "le moteur survit à la passerelle";
    EXPECT_TRUE(
        attendre([](const EvenementMoteur& e) { return std::holds_alternative<MoteurArrete>(e); }, 5s));
}

TEST_F(PasserelleReelleTest, PasserelleTueeEmporteLeMoteur) {
    demarrer();
    ASSERT_EQ(moteurs_derriere().size(), 1u);
    {
        // What the program does to an engine that does not quit in time.
        std::lock_guard verrou(moteur_->garde()->mutex);
        ASSERT_TRUE(moteur_->garde()->processus.has_value());
        moteur_->garde()->processus->tuer();
    }
    bool parti = false;
    for (int i = 0; i < 250 && !parti; ++i) {
        parti = moteurs_derriere().empty();
        if (!parti) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(parti) << "le moteur survit à la passerelle tuée";
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
