// The engine interface over a real child process: the fake engine program started on a written configuration
// folder, stopped by "quit", killed when it ignores it, never killed twice.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <asio/post.hpp>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <atomic>
#include <thread>

#include "execution/runtime.h"
#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/resultat_tache.h"
#include "moteur/demarrage_moteur.h"
#include "outils_moteur.h"

namespace tarvenn::moteur {
namespace {

using namespace std::chrono_literals;

class MoteurProcessusTest : public ::testing::Test {
  protected:
    ConfigurationMoteur configuration() const {
        ConfigurationMoteur config;
        config.dossier = donnees_.chemin() / "moteur";
        config.dossier_enregistrements = donnees_.chemin() / "enregistrements-en-cours";
        return config;
    }

    // Puts the fake's script in the folder and starts the fake engine like the real one.
    std::shared_ptr<MoteurBaresip> demarrer(const std::string& mode, int delai_sortie_ms = 0,
                                            AttenteDemarrage attente = {}, int delai_ecoute_ms = 0) {
        auto config = configuration();
        std::filesystem::create_directories(config.dossier);
        std::ofstream(config.dossier / "factice.json") << nlohmann::json{{"mode", mode},
                                                                         {"delai_sortie_ms", delai_sortie_ms},
                                                                         {"delai_ecoute_ms", delai_ecoute_ms}}
                                                              .dump();
        auto futur = fakes::lancer_futur(
            runtime_, demarrer_moteur(runtime_, TARVENN_MOTEUR_FACTICE, config, std::move(attente)),
            nullptr);
        auto demarre = fakes::obtenir(futur, limite_tache);
        EXPECT_TRUE(demarre.has_value());
        if (demarre && !*demarre) ADD_FAILURE() << demarre->error();
        if (!demarre || !*demarre) return nullptr;
        evenements_ = std::move((*demarre)->evenements);
        {
            std::lock_guard verrou((*demarre)->moteur->garde()->mutex);
            pid_ = (*demarre)->moteur->garde()->processus->pid();
        }
        return (*demarre)->moteur;
    }

    std::string echec_demarrage(const std::filesystem::path& executable, AttenteDemarrage attente = {}) {
        auto futur = fakes::lancer_futur(runtime_,
                                         demarrer_moteur(runtime_, executable, configuration(), std::move(attente)));
        auto demarre = fakes::obtenir(futur, limite_tache);
        EXPECT_TRUE(demarre.has_value());
        if (!demarre) return "";
        EXPECT_FALSE(demarre->has_value());
        return demarre->has_value() ? "" : demarre->error();
    }

    // Runs `f` on one of the runtime's threads and waits for it.
    void sur_le_runtime(std::function<void()> f) {
        std::promise<void> fait;
        asio::post(runtime_.contexte(), [&] {
            f();
            fait.set_value();
        });
        ASSERT_EQ(fait.get_future().wait_for(10s), std::future_status::ready);
    }

    static std::optional<int> statut_final(const MoteurBaresip& moteur,
                                           std::chrono::milliseconds limite = 10s) {
        std::optional<int> statut;
        essai::attendre_que(
            [&] {
                std::lock_guard verrou(moteur.garde()->mutex);
                statut = moteur.garde()->statut_final;
                return statut.has_value();
            },
            limite);
        return statut;
    }

    std::vector<nlohmann::json> requetes() const {
        std::vector<nlohmann::json> lues;
        std::ifstream f(donnees_.chemin() / "moteur" / "factice-requetes.jsonl");
        std::string ligne;
        while (std::getline(f, ligne))
            lues.push_back(nlohmann::json::parse(ligne));
        return lues;
    }

    bool processus_disparu() const { return !std::filesystem::exists("/proc/" + std::to_string(pid_)); }

    // Beyond the start's own bound.
    static constexpr std::chrono::seconds limite_tache{150};

    static bool tue(int statut) { return WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL; }
    static bool sorti(int statut) { return WIFEXITED(statut) && WEXITSTATUS(statut) == 0; }

    execution::Runtime runtime_;
    fakes::DossierTemporaire donnees_;
    RecepteurEvenements evenements_;
    pid_t pid_ = -1;
};

TEST_F(MoteurProcessusTest, MoteurQuiIgnoreQuitEstTueUneSeuleFois) {
    auto moteur = demarrer("ignorer_quit");
    ASSERT_TRUE(moteur);
    sur_le_runtime([&] {
        moteur->arreter_moteur();
        moteur->arreter_moteur();
    });
    auto statut = statut_final(*moteur);
    ASSERT_TRUE(statut.has_value());
    EXPECT_TRUE(tue(*statut));
    EXPECT_TRUE(processus_disparu());
    // One stop on the link, however often asked.
    auto vues = requetes();
    ASSERT_EQ(vues.size(), 1u);
    EXPECT_EQ(vues[0], (nlohmann::json{{"command", "quit"}, {"params", ""}, {"token", "t1"}}));
}

TEST_F(MoteurProcessusTest, MoteurQuiQuitteSeulNEstPasTue) {
    auto moteur = demarrer("sortir", 100);
    ASSERT_TRUE(moteur);
    moteur->arreter_moteur_avant(1500ms);
    auto statut = statut_final(*moteur, 0ms);
    ASSERT_TRUE(statut.has_value());
    EXPECT_TRUE(sorti(*statut));
    EXPECT_TRUE(processus_disparu());
    // The engine's goodbye reaches the event queue, then the link's own end.
    bool arret = false;
    while (auto e = evenements_.recevoir_pour(5s))
        arret = arret || std::holds_alternative<MoteurArrete>(*e);
    EXPECT_TRUE(arret);
}

TEST_F(MoteurProcessusTest, ArretAvantEcheanceTueLeMoteurSourd) {
    auto moteur = demarrer("ignorer_quit");
    ASSERT_TRUE(moteur);
    moteur->arreter_moteur_avant(200ms);
    auto statut = statut_final(*moteur, 0ms);
    ASSERT_TRUE(statut.has_value());
    EXPECT_TRUE(tue(*statut));
    EXPECT_TRUE(processus_disparu());
}

// Off the runtime the stop waits for the engine's end: an engine that ignores the request is killed once its
// second is over, and its end is known when the stop returns.
TEST_F(MoteurProcessusTest, HorsDuRuntimeLeMoteurSourdEstTueApresSonDelai) {
    auto moteur = demarrer("ignorer_quit");
    ASSERT_TRUE(moteur);
    moteur->arreter_moteur();
    auto statut = statut_final(*moteur, 0ms);
    ASSERT_TRUE(statut.has_value());
    EXPECT_TRUE(tue(*statut));
    EXPECT_TRUE(processus_disparu());
    // A second stop finds no process: it only asks the engine to quit.
    moteur->arreter_moteur();
}

TEST_F(MoteurProcessusTest, LiberationArreteLeMoteurEtLaLiaison) {
    auto moteur = demarrer("ignorer_quit");
    ASSERT_TRUE(moteur);
    auto garde = moteur->garde();
    moteur.reset();
    std::lock_guard verrou(garde->mutex);
    ASSERT_TRUE(garde->statut_final.has_value());
    EXPECT_TRUE(tue(*garde->statut_final));
    bool arret = false;
    while (auto e = evenements_.recevoir_pour(5s))
        arret = arret || std::holds_alternative<MoteurArrete>(*e);
    EXPECT_TRUE(arret);
    EXPECT_TRUE(test::processus_contenant((donnees_.chemin() / "moteur").string()).empty());
}

TEST_F(MoteurProcessusTest, EchecsDeDemarrage) {
    EXPECT_EQ(echec_demarrage("/nonexistent/baresip"), "moteur SIP introuvable (/nonexistent/baresip)");
    auto vide = donnees_.ecrire("baresip-vide", "");
    EXPECT_EQ(echec_demarrage(vide), "moteur SIP vide, installation incomplète (" + vide + ")");
    auto non_executable = donnees_.ecrire("baresip-texte", "pas un programme");
    EXPECT_TRUE(echec_demarrage(non_executable).starts_with("démarrage du moteur SIP impossible : "));
    // An engine that never opens its control port is killed once the start's bound is over.
    auto config = configuration();
    std::filesystem::create_directories(config.dossier);
    std::ofstream(config.dossier / "factice.json") << R"({"mode":"sans_ecoute"})";
    AttenteDemarrage courte;
    courte.limite = 500ms;
    EXPECT_EQ(echec_demarrage(TARVENN_MOTEUR_FACTICE, courte),
              "le moteur SIP ne répond pas sur son port de contrôle");
    EXPECT_TRUE(test::processus_contenant(config.dossier.string()).empty());
}

// An engine that ends before its control port listens (a gateway that could not start its engine) is
// reported as soon as it ended, with the same text, not at the end of the start's bound.
TEST_F(MoteurProcessusTest, MoteurQuiSeTermineSansEcouterEstSignaleDesSaFin) {
    auto config = configuration();
    std::filesystem::create_directories(config.dossier);
    std::ofstream(config.dossier / "factice.json") << R"({"mode":"quitter"})";
    AttenteDemarrage attente;
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_EQ(echec_demarrage(TARVENN_MOTEUR_FACTICE, attente),
              "le moteur SIP ne répond pas sur son port de contrôle");
    EXPECT_LT(std::chrono::steady_clock::now() - debut, attente.limite / 2);
    EXPECT_TRUE(test::processus_contenant(config.dossier.string()).empty());
}

// An engine whose control port listens only after 6 s (a loaded machine) is started, and the slowness is told
// once, while it is awaited.
TEST_F(MoteurProcessusTest, MoteurLentADemarrerEstAttenduEtSignale) {
    std::atomic<int> lenteurs{0};
    AttenteDemarrage attente;
    attente.lenteur = [&] { ++lenteurs; };
    auto moteur = demarrer("sortir", 0, attente, 6000);
    ASSERT_TRUE(moteur);
    EXPECT_EQ(lenteurs.load(), 1);
    // The link works.
    EXPECT_TRUE(moteur->envoyer_commande(DiagnosticAudio{"1"}).attendre_pour(10s).has_value());
    moteur->arreter_moteur_avant(1500ms);
}

}  // namespace
}  // namespace tarvenn::moteur
