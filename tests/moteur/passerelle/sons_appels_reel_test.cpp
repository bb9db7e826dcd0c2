// The calls' sound slots on a real private sound server (PulseAudio, and PipeWire with its session manager
// and its pulse layer), heard (also after the server restarted): a tone plays into the microphone and another
// where the engine would play a call, and recordings of what the engine would record and of the speaker are
// judged by Goertzel. A slot carries the microphone and the call; the user's mute and a hold silence them,
// and stay so whatever else unmutes them; two joined slots hear each other. The names are the same from one
// run to the next and the session manager's memory does not grow with the runs; the modules of an ended run
// go at the next start, a living run's stay and the new run takes other names. Skipped where those packages
// are absent.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "audio/serveur_son_essai.h"
#include "audio/ton_essai.h"
#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"
#include "moteur/passerelle/runs_sons.h"
#include "moteur/passerelle/sons_appels.h"

namespace tarvenn::moteur::passerelle {
namespace {

using namespace std::chrono_literals;

constexpr int taux = essai::Ecoute::taux;
constexpr double ton_micro = 700;
constexpr double ton_appel = 1100;
constexpr double ton_autre = 1700;

class SonsAppelsReelTest : public ::testing::TestWithParam<essai::GenreServeurSon> {
  protected:
    void SetUp() override {
        for (const char* outil : {"/usr/bin/pacat", "/usr/bin/parec"})
            if (::access(outil, X_OK) != 0) GTEST_SKIP() << outil << " absent";
        if (auto absent = essai::ServeurSon::absent(GetParam())) GTEST_SKIP() << *absent << " absent";
        serveur_.emplace(
            std::vector<std::string>{"module-null-sink sink_name=hp", "module-null-sink sink_name=micro"},
            GetParam());
        ASSERT_TRUE(serveur_->pret()) << "le serveur de son privé ne démarre pas";
        ASSERT_TRUE(serveur_->definir_defauts("hp", "micro.monitor"));
        // The pulse tools of the test use that server.
        ::setenv("PULSE_SERVER", serveur_->adresse().c_str(), 1);
        jouer(ton_micro, "micro");
    }

    void TearDown() override {
        lecteurs_.clear();
        ::unsetenv("PULSE_SERVER");
    }

    std::unique_ptr<SonsAppels> ouvrir() {
        auto sons = SonsAppels::ouvrir(serveur_->adresse());
        EXPECT_TRUE(sons.has_value()) << sons.error();
        return sons ? std::move(*sons) : nullptr;
    }

    void jouer(double frequence, const std::string& puits) {
        lecteurs_.emplace_back(essai::ecrire_ton(donnees_.chemin(), frequence, taux), puits);
    }

    // What `source` carries over a second and a half, after half a second the server had buffered before.
    std::vector<int16_t> enregistrer(const std::string& source) {
        essai::Ecoute ecoute(donnees_.chemin() / ("enr-" + std::to_string(++enregistrements_) + ".raw"),
                             source);
        essai::attendre_que([&] { return ecoute.recus() >= static_cast<std::size_t>(taux) * 2; }, 10s);
        auto e = ecoute.arreter();
        if (e.size() > taux / 2) e.erase(e.begin(), e.begin() + taux / 2);
        return e;
    }

    // Heard: the tone makes most of a sound well above the noise. Silent: nothing above the noise.
    static bool entend(const std::vector<int16_t>& e, double frequence) {
        return e.size() > taux / 2 && rms(e) > 300 && essai::part_ton(e, frequence, taux) > 0.1;
    }
    static bool silence(const std::vector<int16_t>& e) { return e.size() > taux / 2 && rms(e) < 50; }
    static double rms(const std::vector<int16_t>& e) {
        double p = 0;
        for (auto x : e)
            p += static_cast<double>(x) * x;
        return e.empty() ? 0 : std::sqrt(p / static_cast<double>(e.size()));
    }

    // The names of the sinks and sources of the runs on the server.
    std::set<std::string> noms_des_runs() const {
        std::set<std::string> noms;
        for (const char* genre : {"sinks", "sources"}) {
            std::istringstream liste(serveur_->pactl({"list", "short", genre}).value_or(""));
            for (std::string ligne; std::getline(liste, ligne);) {
                std::istringstream champs(ligne);
                std::string index, nom;
                champs >> index >> nom;
                if (nom.starts_with(audio::prefixe_peripheriques_appels)) noms.insert(nom);
            }
        }
        return noms;
    }

    std::size_t modules_des_runs() const {
        const auto liste = serveur_->pactl({"list", "short", "modules"}).value_or("");
        std::size_t n = 0;
        for (auto i = liste.find(audio::prefixe_peripheriques_appels); i != std::string::npos;
             i = liste.find(audio::prefixe_peripheriques_appels, i + 1))
            ++n;
        return n;
    }

    fakes::DossierTemporaire donnees_;
    std::optional<essai::ServeurSon> serveur_;
    std::deque<essai::Voix> lecteurs_;
    int enregistrements_ = 0;
};

// A slot carries the microphone to what the engine records and the call to the speaker; a mute silences
// each, and the run keeps it so when something else (a mixer, a session manager) unmutes the slot's speaker;
// given back, both are heard again.
TEST_P(SonsAppelsReelTest, UnEmplacementPorteLeMicroEtLAppelEtSeTaitQuandIlLeFaut) {
    auto sons = ouvrir();
    ASSERT_TRUE(sons);
    ASSERT_TRUE(sons->occuper(1));
    jouer(ton_appel, sons->lecture(1));
    struct Cas {
        const char* quoi;
        std::string source;
        double ton;
        std::function<std::expected<void, std::string>(bool)> taire;
    };
    const Cas cas[] = {
        {"le micro", sons->capture(1), ton_micro, [&](bool muet) { return sons->taire_micro(1, muet); }},
        {"l'appel", "hp.monitor", ton_appel, [&](bool muet) { return sons->taire_sortie(1, muet); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        EXPECT_TRUE(entend(enregistrer(c.source), c.ton)) << "rien entendu";
        ASSERT_TRUE(c.taire(true));
        EXPECT_TRUE(silence(enregistrer(c.source))) << "entendu malgré le silence demandé";
        ASSERT_TRUE(c.taire(false));
        EXPECT_TRUE(entend(enregistrer(c.source), c.ton)) << "rien entendu une fois le son rendu";
    }
    // The held call's speaker unmuted from outside: the run silences it again.
    ASSERT_TRUE(sons->taire_sortie(1, true));
    ASSERT_TRUE(serveur_->pactl({"set-sink-mute", sons->lecture(1), "0"}));
    EXPECT_TRUE(silence(enregistrer("hp.monitor"))) << "l'appel tenu s'entend après un réglage extérieur";
}

// Where the engine records the microphone directly (PulseAudio), a slot held by a call keeps it awake: a
// recording of the run reads the slot's input from the moment the call takes it, so that the microphone
// already delivers at a short latency when the engine opens its own recording at the answer (else a
// microphone nobody read hands it its first sound only at the end of a block of up to 2 s). The slot's
// speaker likewise, through its monitor: the engine closes its player at each hold and resume, waiting until
// the speaker took what it wrote. Released, the slot lets both rest. The user's mute still silences what the
// engine records.
TEST_P(SonsAppelsReelTest, UnEmplacementOccupeGardeLeMicroEveilleEtLeLaisseReposerUneFoisLibere) {
    auto sons = ouvrir();
    ASSERT_TRUE(sons);
    if (!sons->direct()) GTEST_SKIP() << "le moteur enregistre l'entrée d'une boucle, lue en continu";
    ASSERT_TRUE(sons->preparer(1));
    // The recordings on a source of the server, by name.
    auto lectures = [&](const std::string& source_lue) {
        std::string index;
        std::istringstream sources(serveur_->pactl({"list", "short", "sources"}).value_or(""));
        for (std::string ligne; std::getline(sources, ligne);) {
            std::istringstream champs(ligne);
            std::string i, nom;
            champs >> i >> nom;
            if (nom == source_lue) index = i;
        }
        std::size_t n = 0;
        std::istringstream sorties(serveur_->pactl({"list", "short", "source-outputs"}).value_or(""));
        for (std::string ligne; std::getline(sorties, ligne);) {
            std::istringstream champs(ligne);
            std::string i, source;
            champs >> i >> source;
            if (!index.empty() && source == index) ++n;
        }
        return n;
    };
    const std::string eveilles[] = {sons->capture(1), sons->lecture(1) + ".monitor"};
    for (const auto& source : eveilles)
        EXPECT_EQ(lectures(source), 0u) << source << " lu avant tout appel";
    ASSERT_TRUE(sons->occuper(1));
    for (const auto& source : eveilles)
        EXPECT_TRUE(essai::attendre_que([&] { return lectures(source) == 1; }, 5s))
            << source << " non éveillé par l'appel";
    ASSERT_TRUE(sons->taire_micro(1, true));
    EXPECT_TRUE(silence(enregistrer(sons->capture(1)))) << "micro entendu malgré le muet";
    ASSERT_TRUE(sons->taire_micro(1, false));
    EXPECT_TRUE(entend(enregistrer(sons->capture(1)), ton_micro));
    sons->liberer(1);
    for (const auto& source : eveilles)
        EXPECT_TRUE(essai::attendre_que([&] { return lectures(source) == 0; }, 5s))
            << source << " encore lu après l'appel";
}

// A virtual microphone (a sink's monitor) fed by a player at a long latency: its sink renders a block of up
// to 2 s ahead, and a recording asking a short latency is served only at the end of that block unless the
// sink starts its next block at once. A slot taken by a call hands the recording the engine opens at the
// answer its first sound well before the block the sink was in when the call took the slot ends (that
// block's rest is read from the server, so the bound follows the sink, not the machine's speed).
TEST_P(SonsAppelsReelTest, UnMicroVirtuelLentDonneSonPremierSonSansAttendreLaFinDeSonBloc) {
    if (GetParam() != essai::GenreServeurSon::pulseaudio)
        GTEST_SKIP() << "seul PulseAudio fait enregistrer au moteur le micro lui-même";
    ASSERT_TRUE(serveur_->pactl({"load-module", "module-null-sink", "sink_name=micro_lent"}));
    ASSERT_TRUE(serveur_->definir_defauts("hp", "micro_lent.monitor"));
    // The rest of micro_lent's block: its latency as the server reports it ("Latency: N usec").
    auto reste_du_bloc = [&]() -> std::optional<std::chrono::milliseconds> {
        std::istringstream liste(serveur_->pactl({"list", "sinks"}).value_or(""));
        bool dedans = false;
        for (std::string ligne; std::getline(liste, ligne);) {
            if (ligne.find("Name: ") != std::string::npos) dedans = ligne.ends_with("Name: micro_lent");
            if (auto i = ligne.find("Latency: "); dedans && i != std::string::npos)
                return std::chrono::milliseconds(std::atoll(ligne.c_str() + i + 9) / 1000);
        }
        return std::nullopt;
    };
    auto sons = ouvrir();
    ASSERT_TRUE(sons);
    ASSERT_TRUE(sons->preparer(1));
    const auto ton = essai::ecrire_ton(donnees_.chemin(), ton_micro, taux);
    lecteurs_.emplace_back(ton, "micro_lent", "", 8000);
    // The player's long block under way, long enough for its end to stand apart.
    std::optional<std::chrono::milliseconds> reste;
    ASSERT_TRUE(essai::attendre_que(
        [&] {
            reste = reste_du_bloc();
            return reste && *reste >= std::chrono::milliseconds(1200);
        },
        20s))
        << "micro_lent ne tourne jamais par blocs longs (reste " << (reste ? reste->count() : -1) << " ms)";
    const auto pris = std::chrono::steady_clock::now();
    ASSERT_TRUE(sons->occuper(1));
    essai::Ecoute moteur(donnees_.chemin() / "moteur.raw", sons->capture(1), 20);
    ASSERT_TRUE(essai::attendre_que([&] { return moteur.recus() > 0; }, 10s)) << "rien enregistré";
    const auto premier =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pris);
    EXPECT_LT(premier.count(), reste->count() - 600)
        << "premier son à " << premier.count() << " ms, fin du bloc à " << reste->count() << " ms";
    sons->liberer(1);
}

// The server answers a look at its defaults too late (a desktop under load): the slots keep the microphone
// they listen to, never a silence taken for a microphone gone, and the next look reads the defaults again.
TEST_P(SonsAppelsReelTest, DefautsLusTropTardLeMicroResteEnPlace) {
    auto sons = ouvrir();
    ASSERT_TRUE(sons);
    ASSERT_TRUE(sons->occuper(1));
    ASSERT_TRUE(entend(enregistrer(sons->capture(1)), ton_micro));
    // The defaults reported changed (and back), then the server frozen past the look's wait.
    ASSERT_TRUE(serveur_->definir_defauts("hp", "hp.monitor"));
    ASSERT_TRUE(serveur_->definir_defauts("hp", "micro.monitor"));
    std::this_thread::sleep_for(500ms);
    serveur_->figer(true);
    std::jthread degel([&] {
        std::this_thread::sleep_for(6s);
        serveur_->figer(false);
    });
    EXPECT_FALSE(sons->suivre_defauts().has_value()) << "des défauts sans réponse lus comme faits";
    degel.join();
    EXPECT_TRUE(entend(enregistrer(sons->capture(1)), ton_micro))
        << "le micro perdu après une réponse tardive";
    EXPECT_TRUE(sons->suivre_defauts().has_value());
    EXPECT_TRUE(entend(enregistrer(sons->capture(1)), ton_micro));
    sons->liberer(1);
}

// Two joined slots: each records the other's call besides the microphone; apart again, no longer.
TEST_P(SonsAppelsReelTest, DeuxEmplacementsJointsSEntendentPuisPlusApresLaSeparation) {
    auto sons = ouvrir();
    ASSERT_TRUE(sons);
    ASSERT_TRUE(sons->occuper(1));
    ASSERT_TRUE(sons->occuper(2));
    jouer(ton_appel, sons->lecture(1));
    jouer(ton_autre, sons->lecture(2));
    // The engine records each slot while it joins them (on PulseAudio the join moves those recordings).
    std::vector<essai::Ecoute> enregistreurs;
    for (int k : {1, 2})
        enregistreurs.emplace_back(donnees_.chemin() / ("joint-" + std::to_string(k) + ".raw"),
                                   sons->capture(k));
    ASSERT_TRUE(essai::attendre_que([&] { return enregistreurs[1].recus() > taux / 2; }, 10s));
    auto joint = sons->joindre(1, 2);
    ASSERT_TRUE(joint) << joint.error();
    EXPECT_TRUE(sons->joints(2, 1));
    const auto depuis = enregistreurs[1].recus() + taux / 2;
    ASSERT_TRUE(essai::attendre_que([&] { return enregistreurs[1].recus() > depuis + 2 * taux; }, 10s));
    for (int k : {1, 2}) {
        SCOPED_TRACE("emplacement " + std::to_string(k));
        auto e = enregistreurs[k - 1].arreter();
        e.erase(e.begin(), e.begin() + std::min(e.size(), depuis));
        EXPECT_GT(essai::part_ton(e, k == 1 ? ton_autre : ton_appel, taux), 0.05) << "l'autre appel manque";
        EXPECT_GT(essai::part_ton(e, ton_micro, taux), 0.05)
            << "le micro manque (son lecteur relancé " << lecteurs_.front().relances() << " fois)";
        EXPECT_LT(essai::part_ton(e, k == 1 ? ton_appel : ton_autre, taux), 0.01)
            << "l'appel s'entend lui-même";
    }
    sons->separer(1, 2);
    EXPECT_FALSE(sons->joints(1, 2));
    const auto apres = enregistrer(sons->capture(1));
    EXPECT_TRUE(entend(apres, ton_micro));
    EXPECT_LT(essai::part_ton(apres, ton_autre, taux), 0.01) << "l'autre appel s'entend encore";
}

// Runs one after the other take the same names, none of which holds the run's process id; the session
// manager (PipeWire) remembers nothing of the runs' streams silenced, and its memory does not grow from one
// run to the next.
TEST_P(SonsAppelsReelTest, LesNomsRestentLesMemesDUnRunALAutreEtLaMemoireNeGrossitPas) {
    const auto memoire = [&] {
        for (const auto& variable : serveur_->environnement())
            if (variable.starts_with("HOME="))
                return essai::charger_fichier(variable.substr(5) +
                                              "/.local/state/wireplumber/restore-stream");
        return std::string();
    };
    std::vector<std::set<std::string>> noms;
    std::vector<std::string> memoires;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto sons = ouvrir();
        ASSERT_TRUE(sons);
        // A call held and muted, then given back; another held when the run ends.
        for (int k : {1, 2})
            ASSERT_TRUE(sons->occuper(k));
        // The calls are taken in by the session manager before they are held, as calls that last a while
        // are (a microphone loopback removed at once by a hold may go unseen by it, and the memory's text
        // then differs from one run to the next without growing).
        if (!sons->direct())
            for (int k : {1, 2})
                for (const char* genre : {"Input", "Output"}) {
                    const auto cle = fmt::format("{}/Audio:application.name:{}{}_in.micro:mute=false", genre,
                                                 sons->prefixe(), k);
                    EXPECT_TRUE(essai::attendre_que([&] { return memoire().contains(cle); }, 10s)) << cle;
                }
        for (bool muet : {true, false}) {
            ASSERT_TRUE(sons->taire_micro(1, muet));
            ASSERT_TRUE(sons->taire_sortie(1, muet));
        }
        ASSERT_TRUE(sons->taire_micro(2, true));
        ASSERT_TRUE(sons->taire_sortie(2, true));
        noms.push_back(noms_des_runs());
        for (const auto& nom : noms.back())
            EXPECT_EQ(nom.find(std::to_string(::getpid())), std::string::npos) << nom;
        sons.reset();
        EXPECT_EQ(modules_des_runs(), 0u);
        // The session manager saves a second after a change.
        std::this_thread::sleep_for(1500ms);
        memoires.push_back(memoire());
    }
    EXPECT_EQ(noms[0], noms[1]);
    EXPECT_TRUE(noms[0].contains("tarvenn_moteur_1_out")) << ::testing::PrintToString(noms[0]);
    EXPECT_EQ(memoires[0], memoires[1]) << "la mémoire du gestionnaire de session grossit";
    EXPECT_EQ(memoires[1].find("mute=true"), std::string::npos) << memoires[1];
    // Nothing kept under the names the pulse layer gives loopbacks (its process id and a counter).
    EXPECT_EQ(memoires[1].find("loopback-"), std::string::npos) << memoires[1];
}

// A module left by a run that ended goes at the next start; one of a run still alive stays, and the new run
// names its slots otherwise.
TEST_P(SonsAppelsReelTest, UnRunFiniPerdSesModulesUnRunVivantGardeLesSiens) {
    const pid_t fini = ::fork();
    if (fini == 0) ::_exit(0);
    ASSERT_GT(fini, 0);
    ::waitpid(fini, nullptr, 0);
    essai::Fils vivant(essai::lancer({"/bin/sleep", "60"}));
    ASSERT_TRUE(serveur_->pactl({"load-module", "module-null-sink", "sink_name=tarvenn_moteur_1_out",
                                 "sink_properties=" + marque_run(fini)}));
    ASSERT_TRUE(serveur_->pactl({"load-module", "module-null-sink", "sink_name=tarvenn_moteur_1_in",
                                 "sink_properties=" + marque_run(vivant.pid())}));
    ASSERT_EQ(modules_des_runs(), 2u);
    auto sons = ouvrir();
    ASSERT_TRUE(sons);
    EXPECT_EQ(noms_des_runs(), (std::set<std::string>{"tarvenn_moteur_1_in", "tarvenn_moteur_1_in.monitor"}));
    EXPECT_EQ(sons->prefixe(), prefixe_noms(2));
    ASSERT_TRUE(sons->occuper(1));
    EXPECT_TRUE(noms_des_runs().contains(sons->lecture(1)));
    EXPECT_TRUE(entend(enregistrer(sons->capture(1)), ton_micro));
}

// The sound server restarts (as a desktop restarts its sound service): the run sees it gone, connects again
// once it is back, and its slots, set up again under the same names, carry the microphone again.
TEST_P(SonsAppelsReelTest, ApresUnRedemarrageDuServeurLesEmplacementsReviennentSousLesMemesNoms) {
    auto sons = ouvrir();
    ASSERT_TRUE(sons);
    ASSERT_TRUE(sons->occuper(1));
    const auto noms = noms_des_runs();
    EXPECT_FALSE(sons->perdu());
    lecteurs_.clear();
    serveur_->redemarrer();
    ASSERT_TRUE(serveur_->pret()) << "le serveur de son privé ne redémarre pas";
    jouer(ton_micro, "micro");
    EXPECT_TRUE(sons->perdu());
    ASSERT_TRUE(essai::attendre_que([&] { return sons->retablir().has_value(); }, 10s));
    EXPECT_FALSE(sons->perdu());
    ASSERT_TRUE(sons->occuper(1));
    EXPECT_EQ(noms_des_runs(), noms);
    EXPECT_TRUE(entend(enregistrer(sons->capture(1)), ton_micro));
}

INSTANTIATE_TEST_SUITE_P(Serveurs, SonsAppelsReelTest,
                         ::testing::Values(essai::GenreServeurSon::pulseaudio,
                                           essai::GenreServeurSon::pipewire),
                         [](const auto& info) { return essai::nom_serveur_son(info.param); });

}  // namespace
}  // namespace tarvenn::moteur::passerelle
