// A conference of three parties on 127.0.0.1: the program's engine (the gateway in front of Debian's engine
// 1.0, its sound through a private sound server whose microphone plays 1000 Hz and whose speaker is
// recorded) calls two other engines 1.0 through kamailio, each sending a tone of its own (500 Hz, 1500 Hz)
// and playing what it receives into a sink of that server, recorded too. Once joined, every party hears the two
// others and not itself; when the calls end, nothing the gateway built stays in the sound server. Skipped where
// those packages are absent.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <numbers>
#include <span>
#include <sstream>
#include <thread>

#include "audio/serveur_son_essai.h"
#include "execution/runtime.h"
#include "fakes/attente.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "moteur/compte_sip.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"

namespace tarvenn::moteur::passerelle {
namespace {

using namespace std::chrono_literals;
namespace sip = fakes::sip;

constexpr int frequence_micro = 1000;
constexpr int frequence_bob = 500;
constexpr int frequence_carol = 1500;
constexpr int frequence_ecoute = 8000;

// The mean amplitude of `frequence` in `echantillons` (Goertzel), on the samples' own scale.
double amplitude(const std::vector<double>& echantillons, double taux, double frequence) {
    if (echantillons.empty()) return 0;
    const double k = 2 * std::cos(2 * std::numbers::pi * frequence / taux);
    double s1 = 0;
    double s2 = 0;
    for (double x : echantillons) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / static_cast<double>(echantillons.size());
}

// What a party heard: present and absent frequencies, with the measured amplitudes in the failure text.
void entend(const std::string& qui, const std::vector<double>& son, double taux, const std::vector<int>& oui,
            int non) {
    ASSERT_GT(son.size(), static_cast<std::size_t>(taux)) << qui << " : moins d'une seconde de son";
    const double absente = amplitude(son, taux, non);
    for (int f : oui) {
        const double a = amplitude(son, taux, f);
        EXPECT_GT(a, 200.0) << qui << " n'entend pas " << f << " Hz (" << a << ", " << non << " Hz : " << absente
                            << ")";
        EXPECT_GT(a, 10 * absente) << qui << " : " << f << " Hz à " << a << ", sa propre voix (" << non
                                   << " Hz) à " << absente;
    }
}

// The first channel of 16-bit little-endian frames of `canaux` channels.
std::vector<double> pcm(std::span<const std::uint8_t> octets, unsigned canaux = 1) {
    std::vector<double> r;
    const std::size_t pas = 2 * std::max(canaux, 1u);
    for (std::size_t i = 0; i + pas <= octets.size(); i += pas)
        r.push_back(static_cast<int16_t>(octets[i] | (octets[i + 1] << 8)));
    return r;
}

std::vector<std::uint8_t> lire_octets(const std::filesystem::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A peer: Debian's engine directly, sending a sine tone and playing what it receives into a sink of the
// sound server.
struct Pair {
    std::string nom;
    int frequence = 0;
    std::optional<sip::MoteurEssai> moteur;
    std::string oreille() const { return "oreille_" + nom; }
};

class ConferenceReelleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto absent = sip::programme_absent({moteur_distribution, sip::kamailio, "/usr/bin/pulseaudio",
                                                 "/usr/bin/pactl", "/usr/bin/parec"}))
            GTEST_SKIP() << *absent << " absent : conférence réelle sautée";
        son_.emplace(std::vector<std::string>{
            "module-null-sink sink_name=haut_parleur rate=8000 channels=1",
            "module-null-sink sink_name=oreille_bob rate=8000 channels=1",
            "module-null-sink sink_name=oreille_carol rate=8000 channels=1",
            "module-sine-source source_name=micro rate=48000 frequency=" + std::to_string(frequence_micro)});
        ASSERT_TRUE(son_->pret()) << "serveur de son privé non démarré";
        ASSERT_TRUE(son_->pactl({"set-default-sink", "haut_parleur"}));
        ASSERT_TRUE(son_->pactl({"set-default-source", "micro"}));
        // The gateway and its engine reach the private server (through the engine's ALSA plugin).
        ::setenv("PULSE_SERVER", son_->adresse().c_str(), 1);
        auto registrar = sip::Registrar::lancer(donnees_.chemin(), test::port_libre());
        ASSERT_TRUE(registrar.has_value()) << registrar.error();
        registrar_.emplace(std::move(*registrar));
    }

    void TearDown() override {
        programme_.reset();
        for (auto& p : pairs_)
            p.moteur.reset();
        registrar_.reset();
        ::unsetenv("PULSE_SERVER");
    }

    std::string ligne(const std::string& utilisateur, bool repond_seul) {
        CompteSip c{utilisateur, utilisateur + "pw", registrar_->adresse(), "", "", "", "udp"};
        auto l = sip::ligne_sans_messagerie(c);
        if (auto i = l.find(";answermode=manual"); repond_seul && i != std::string::npos)
            l.replace(i, 18, ";answermode=auto");
        return l;
    }

    void inscrire(sip::MoteurEssai& m, const std::string& utilisateur, bool repond_seul) {
        auto i = m.inscrire(ligne(utilisateur, repond_seul));
        ASSERT_TRUE(i.has_value()) << utilisateur << " : pas d'inscription";
        ASSERT_TRUE(i->reussie) << utilisateur << " : " << i->detail.value_or("");
    }

    void demarrer_pair(const std::string& nom, int frequence) {
        Pair p{nom, frequence, std::nullopt};
        const auto lanceur = donnees_.chemin() / (nom + ".sh");
        std::ofstream(lanceur) << "#!/bin/sh\nsed -i -e 's/^audio_source .*/audio_source ausine," << frequence
                               << "/' -e 's/^audio_player .*/audio_player alsa,pulse:DEVICE=" << p.oreille()
                               << "/' -e 's/^audio_alert .*/audio_alert alsa,pulse:DEVICE=" << p.oreille()
                               << "/' -e '/^ausrc_srate/d' -e '/^ausrc_channels/d' \"$2/config\"\n"
                               << "printf 'module ausine.so\\nmodule alsa.so\\nausrc_srate 48000\\n"
                                  "ausrc_channels 2\\n' >> \"$2/config\"\nexec "
                               << moteur_distribution << " \"$@\"\n";
        std::filesystem::permissions(lanceur, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        auto config = sip::configuration_essai(donnees_.chemin() / nom, test::port_libre(true));
        config.dossier_modules = choisir_dossier_modules(moteur_distribution);
        auto m = sip::MoteurEssai::demarrer(runtime_, lanceur, std::move(config));
        ASSERT_TRUE(m.has_value()) << nom << " : " << m.error();
        p.moteur.emplace(std::move(*m));
        inscrire(*p.moteur, nom, true);
        pairs_.push_back(std::move(p));
    }

    // Records `puits`'s monitor into `fichier` (16-bit, mono, 8000 Hz) until the result is dropped.
    essai::Fils ecouter(const std::string& puits, const std::filesystem::path& fichier) {
        const int fd = ::open(fichier.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return essai::Fils();
        essai::Fils parec(essai::lancer({"/usr/bin/parec", "--device=" + puits + ".monitor", "--raw",
                                         "--format=s16le", "--rate=" + std::to_string(frequence_ecoute),
                                         "--channels=1"},
                                        son_->environnement(), fd));
        ::close(fd);
        return parec;
    }

    // Calls `nom` from the program; the engine's id of the established call.
    std::string appeler(const std::string& nom) {
        const auto uri = "sip:" + nom + "@" + registrar_->adresse();
        EXPECT_TRUE(programme_->envoyer(Composer{uri}).has_value());
        auto sortant = programme_->attendre([&](const EvenementMoteur& e) {
            auto* s = std::get_if<AppelSortant>(&e);
            return s != nullptr && s->distant.starts_with("sip:" + nom + "@");
        });
        if (!sortant) {
            ADD_FAILURE() << nom << " : pas d'appel sortant";
            return "";
        }
        const auto appel = std::get<AppelSortant>(*sortant).appel;
        EXPECT_TRUE(programme_->attendre_appel<AppelEtabli>(appel).has_value()) << nom << " : non établi";
        return appel;
    }

    std::vector<std::string> modules_de_conference() const {
        std::vector<std::string> r;
        std::istringstream lignes(son_->pactl({"list", "short", "modules"}).value_or(""));
        std::string l;
        while (std::getline(lignes, l))
            if (l.find("tarvenn_conference_") != std::string::npos) r.push_back(l);
        return r;
    }

    execution::Runtime runtime_;
    fakes::DossierTemporaire donnees_;
    std::optional<essai::ServeurSon> son_;
    std::optional<sip::Registrar> registrar_;
    std::vector<Pair> pairs_;
    std::optional<sip::MoteurEssai> programme_;
};

TEST_F(ConferenceReelleTest, ChacunEntendLesDeuxAutres) {
    demarrer_pair("bob", frequence_bob);
    demarrer_pair("carol", frequence_carol);
    ASSERT_EQ(pairs_.size(), 2u);

    // The program's engine as the program starts it: its devices are the sound server's defaults.
    auto config = sip::configuration_essai(donnees_.chemin() / "programme", test::port_libre(true));
    auto demarre = sip::MoteurEssai::demarrer(runtime_, TARVENN_PASSERELLE, std::move(config));
    ASSERT_TRUE(demarre.has_value()) << demarre.error();
    programme_.emplace(std::move(*demarre));
    inscrire(*programme_, "alice", false);

    // As the program does it: the first call on hold while the second is placed, then both joined.
    const auto vers_bob = appeler("bob");
    ASSERT_FALSE(vers_bob.empty());
    ASSERT_TRUE(programme_->envoyer(Attente{vers_bob, true}).has_value());
    const auto vers_carol = appeler("carol");
    ASSERT_FALSE(vers_carol.empty());
    ASSERT_TRUE(programme_->envoyer(Attente{vers_bob, false}).has_value());
    auto conference = programme_->envoyer(Conference{});
    ASSERT_TRUE(conference.has_value()) << conference.error();
    EXPECT_EQ(modules_de_conference().size(), 10u) << "quatre puits et six boucles attendus";

    // What each party hears from now on.
    std::this_thread::sleep_for(1s);
    const std::vector<std::pair<std::string, std::string>> oreilles = {
        {"l'utilisateur", "haut_parleur"}, {"bob", pairs_[0].oreille()}, {"carol", pairs_[1].oreille()}};
    {
        std::vector<essai::Fils> enregistreurs;
        for (const auto& [qui, puits] : oreilles) {
            enregistreurs.push_back(ecouter(puits, donnees_.chemin() / (puits + ".raw")));
            ASSERT_GT(enregistreurs.back().pid(), 0) << "enregistrement de " << qui << " impossible";
        }
        std::this_thread::sleep_for(4s);
    }

    EXPECT_TRUE(programme_->envoyer(Raccrocher{vers_bob}).has_value());
    EXPECT_TRUE(programme_->attendre_appel<AppelTermine>(vers_bob).has_value());
    EXPECT_TRUE(programme_->envoyer(Raccrocher{vers_carol}).has_value());
    EXPECT_TRUE(programme_->attendre_appel<AppelTermine>(vers_carol).has_value());
    EXPECT_TRUE(essai::attendre_que([&] { return modules_de_conference().empty(); }))
        << "le mixage reste dans le serveur de son";

    const std::map<std::string, std::pair<std::vector<int>, int>> attendu = {
        {"l'utilisateur", {{frequence_bob, frequence_carol}, frequence_micro}},
        {"bob", {{frequence_micro, frequence_carol}, frequence_bob}},
        {"carol", {{frequence_micro, frequence_bob}, frequence_carol}},
    };
    for (const auto& [qui, puits] : oreilles) {
        auto son = pcm(lire_octets(donnees_.chemin() / (puits + ".raw")));
        // The first half second may hold the recorder's start.
        if (son.size() > frequence_ecoute / 2) son.erase(son.begin(), son.begin() + frequence_ecoute / 2);
        const auto& [oui, non] = attendu.at(qui);
        entend(qui, son, frequence_ecoute, oui, non);
    }
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
