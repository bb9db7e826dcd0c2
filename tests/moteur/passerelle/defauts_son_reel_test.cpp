// The calls' microphone and speaker follow the desktop's default devices, heard for real: the program's
// engine (Debian's engine 1.0 behind the gateway) on a private sound server as on a desktop (PulseAudio, or
// PipeWire with its pulse layer), a party (another engine 1.0, answering by itself) on a sound server of its
// own, both registered on kamailio. The user's microphones and the party's each play their own tone;
// recordings of what the party hears and of the program's speakers are judged by Goertzel. After the
// program's sound server restarted with the monitor of its speaker as its default source (a desktop's server
// before the desktop sets its microphone), every later call carries the microphone set a moment later, never
// the party's own voice; the default microphone and speaker changed during a run (a headset plugged in) carry
// the call under way and the next ones. Skipped where those packages are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <thread>

#include "audio/serveur_son_essai.h"
#include "audio/ton_essai.h"
#include "execution/runtime.h"
#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "fakes/sip/partie_baresip.h"
#include "moteur/compte_sip.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"
#include "moteur/passerelle/sons_appels.h"

namespace tarvenn::moteur::passerelle {
namespace {

using namespace std::chrono_literals;
namespace sip = fakes::sip;

constexpr int taux = essai::Ecoute::taux;
// The user's two microphones and the party: far from each other and from each other's harmonics.
constexpr double ton_micro = 500;
constexpr double ton_casque = 1300;
constexpr double ton_partie = 900;

class DefautsSonReelTest : public ::testing::TestWithParam<essai::GenreServeurSon> {
  protected:
    void SetUp() override {
        if (auto absent = sip::programme_absent({moteur_distribution, sip::kamailio, "/usr/bin/pacat",
                                                 "/usr/bin/parec", "/usr/lib/baresip/modules/alsa.so"}))
            GTEST_SKIP() << *absent << " absent : appels devant le moteur réel sautés";
        for (auto genre : {GetParam(), essai::GenreServeurSon::pulseaudio})
            if (auto absent = essai::ServeurSon::absent(genre)) GTEST_SKIP() << *absent << " absent";
        // The desktop's: a speaker and a microphone, and a headset's pair.
        programme_.emplace(
            std::vector<std::string>{"module-null-sink sink_name=hp", "module-null-sink sink_name=casque",
                                     "module-null-sink sink_name=micro",
                                     "module-null-sink sink_name=micro_casque"},
            GetParam());
        ASSERT_TRUE(programme_->pret()) << "le serveur de son du programme ne démarre pas";
        ASSERT_TRUE(programme_->definir_defauts("hp", "micro.monitor"));
        // The party's, which no restart of the program's touches.
        telephones_.emplace(std::vector<std::string>{"module-null-sink sink_name=pa_out",
                                                     "module-null-sink sink_name=pa_in"});
        ASSERT_TRUE(telephones_->pret()) << "le serveur de son des téléphones ne démarre pas";
        faire_parler();

        port_sip_ = test::port_libre(true);
        auto registrar = sip::Registrar::lancer(donnees_.chemin(), test::port_libre(true));
        ASSERT_TRUE(registrar.has_value()) << registrar.error();
        registrar_.emplace(std::move(*registrar));
        // The gateway and its engine on the program's server, the party on its own.
        ::setenv("PULSE_SERVER", programme_->adresse().c_str(), 1);
        auto demarre = sip::MoteurEssai::demarrer(runtime_, TARVENN_PASSERELLE,
                                                  sip::configuration_essai(donnees_.chemin(), port_sip_));
        ::setenv("PULSE_SERVER", telephones_->adresse().c_str(), 1);
        ASSERT_TRUE(demarre.has_value()) << demarre.error();
        moteur_.emplace(std::move(*demarre));
        CompteSip alice{"alice", "alicepw", registrar_->adresse(), "", "", "", "udp"};
        auto i = moteur_->inscrire(sip::ligne_sans_messagerie(alice));
        ASSERT_TRUE(i.has_value() && i->reussie) << "pas d'inscription";
        auto partie = sip::Partie::lancer(donnees_.chemin(), "pa", registrar_->adresse());
        ASSERT_TRUE(partie.has_value()) << partie.error();
        partie_ = std::move(*partie);
        jouer(ton_partie, "pa_in", *telephones_);
    }

    void TearDown() override {
        moteur_.reset();
        partie_.reset();
        registrar_.reset();
        lecteurs_.clear();
        voix_.clear();
        ::unsetenv("PULSE_SERVER");
    }

    // The user speaks into both microphones, each its own tone (again after the server restarted).
    void faire_parler() {
        voix_.clear();
        jouer(ton_micro, "micro", *programme_, &voix_);
        jouer(ton_casque, "micro_casque", *programme_, &voix_);
    }

    void jouer(double frequence, const std::string& puits, const essai::ServeurSon& serveur,
               std::deque<essai::Voix>* fils = nullptr) {
        (fils ? *fils : lecteurs_)
            .emplace_back(essai::ecrire_ton(donnees_.chemin(), frequence, taux), puits, serveur.adresse());
    }

    // What the monitor of `puits` on `serveur` carries: 3 s of sound after the half second the server had
    // buffered.
    std::vector<int16_t> enregistrer(const std::string& puits, const essai::ServeurSon& serveur) {
        essai::Ecoute ecoute(donnees_.chemin() / ("enr-" + std::to_string(++enregistrements_) + ".raw"),
                             puits + ".monitor", 100, serveur.adresse());
        std::this_thread::sleep_for(1s);
        essai::attendre_que([&] { return ecoute.recus() >= static_cast<std::size_t>(taux) * 3; }, 15s);
        auto e = ecoute.arreter();
        if (e.size() > taux / 2) e.erase(e.begin(), e.begin() + taux / 2);
        return e;
    }

    // `puits` carries the tone `attendu` well above each of the `autres` (a loaded machine's dropouts spread
    // some power everywhere) and above the noise. A blurred recording is taken again, a few times.
    void entend(const std::string& puits, const essai::ServeurSon& serveur, double attendu,
                std::initializer_list<double> autres, const std::string& qui) {
        std::vector<int16_t> e;
        double part = 0, autre = 0;
        for (int essai = 0; essai < 3; ++essai) {
            e = enregistrer(puits, serveur);
            part = essai::part_ton(e, attendu, taux);
            autre = 0;
            for (double f : autres)
                autre = std::max(autre, essai::part_ton(e, f, taux));
            if (part > 0.003 && part > 5 * autre) return;
        }
        ADD_FAILURE() << qui << " : le ton attendu (" << attendu << " Hz) a une part de " << part
                      << ", le plus fort des autres " << autre << " (" << e.size()
                      << " échantillons ; lecteurs"
                      << " des micros relancés " << voix_.front().relances() << " et "
                      << voix_.back().relances() << " fois)";
    }

    // The party hears the user's microphone `micro`, never itself nor the other microphone.
    void partie_entend(double micro, const std::string& qui) {
        entend("pa_out", *telephones_, micro, {ton_partie, micro == ton_micro ? ton_casque : ton_micro}, qui);
    }

    // A call to the party, placed by the program and answered; its id.
    std::string appeler() {
        std::string appel;
        EXPECT_TRUE(moteur_->envoyer(Composer{"sip:pa@" + registrar_->adresse()}).has_value());
        auto e = moteur_->attendre(
            [&](const EvenementMoteur& e) {
                auto* s = std::get_if<AppelSortant>(&e);
                return s && s->distant.find("pa@") != std::string::npos;
            },
            15s);
        if (auto* s = e ? std::get_if<AppelSortant>(&*e) : nullptr) appel = s->appel;
        EXPECT_FALSE(appel.empty()) << "pas d'appel";
        if (!appel.empty()) {
            EXPECT_TRUE(moteur_->attendre_appel<AppelEtabli>(appel, 15s).has_value());
        }
        return appel;
    }

    void raccrocher(const std::string& appel) {
        ASSERT_TRUE(moteur_->envoyer(Raccrocher{appel}).has_value());
        ASSERT_TRUE(moteur_->attendre_appel<AppelTermine>(appel, 15s).has_value());
    }

    // Whether the gateway's slots are on the program's server.
    bool emplacements_presents() const {
        const auto liste = programme_->pactl({"list", "short", "modules"}).value_or("");
        return liste.find(prefixe_modules_sons) != std::string::npos;
    }

    execution::Runtime runtime_;
    fakes::DossierTemporaire donnees_;
    std::optional<essai::ServeurSon> programme_;
    std::optional<essai::ServeurSon> telephones_;
    std::deque<essai::Voix> lecteurs_;
    std::deque<essai::Voix> voix_;
    uint16_t port_sip_ = 0;
    int enregistrements_ = 0;
    std::optional<sip::Registrar> registrar_;
    std::unique_ptr<sip::Partie> partie_;
    std::optional<sip::MoteurEssai> moteur_;
};

// The program's sound server restarts with no call under way and comes back with the monitor of its speaker
// as its default source; the desktop sets its microphone once the gateway has set its slots up again. Every
// call after that, whichever slot it takes, carries the user's microphone to the party, never the party's
// own voice.
TEST_P(DefautsSonReelTest, ApresUnRedemarrageChaqueAppelPorteLeMicroQueLeBureauChoisitEnsuite) {
    programme_->defauts_au_demarrage("hp", "hp.monitor");
    programme_->redemarrer();
    ASSERT_TRUE(programme_->pret()) << "le serveur de son du programme ne redémarre pas";
    faire_parler();
    // The gateway sees the server back and sets its slots up while the default source is still the monitor.
    ASSERT_TRUE(essai::attendre_que([&] { return emplacements_presents(); }, 15s))
        << "les emplacements ne reviennent pas";
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(programme_->definir_defauts("hp", "micro.monitor"));
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("appel " + std::to_string(n) + " après le redémarrage");
        const auto appel = appeler();
        ASSERT_FALSE(appel.empty());
        partie_entend(ton_micro, "la partie");
        ASSERT_NO_FATAL_FAILURE(raccrocher(appel));
    }
}

// A headset plugged in during a call becomes the desktop's default microphone and speaker: the call under
// way and the next ones (each slot in turn) carry it both ways, the first microphone and speaker no longer.
TEST_P(DefautsSonReelTest, LeMicroEtLeHautParleurParDefautChangesPassentALAppelEnCoursEtAuxSuivants) {
    const auto premier = appeler();
    ASSERT_FALSE(premier.empty());
    partie_entend(ton_micro, "la partie avant le casque");
    entend("hp", *programme_, ton_partie, {ton_micro, ton_casque}, "le haut-parleur avant le casque");
    ASSERT_TRUE(programme_->definir_defauts("casque", "micro_casque.monitor"));
    partie_entend(ton_casque, "la partie, casque branché pendant l'appel");
    entend("casque", *programme_, ton_partie, {ton_micro, ton_casque}, "le casque pendant l'appel");
    ASSERT_NO_FATAL_FAILURE(raccrocher(premier));
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("appel " + std::to_string(n) + " après le casque");
        const auto appel = appeler();
        ASSERT_FALSE(appel.empty());
        partie_entend(ton_casque, "la partie");
        entend("casque", *programme_, ton_partie, {ton_micro, ton_casque}, "le casque");
        ASSERT_NO_FATAL_FAILURE(raccrocher(appel));
    }
}

INSTANTIATE_TEST_SUITE_P(Serveurs, DefautsSonReelTest,
                         ::testing::Values(essai::GenreServeurSon::pulseaudio,
                                           essai::GenreServeurSon::pipewire),
                         [](const auto& info) { return essai::nom_serveur_son(info.param); });

}  // namespace
}  // namespace tarvenn::moteur::passerelle
