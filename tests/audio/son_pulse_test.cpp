// The ringtone player and the device lists against a real sound server started by the test: the ring lands on
// the chosen output, loops without a gap (recorded from the sink's monitor), stops, and falls back to the
// default output with its warning; without a server every call fails cleanly.
#include "audio/connexion_pulse.h"
#include "audio/lecteur_sonnerie_pulse.h"
#include "audio/peripheriques_pulse.h"
#include "audio/suivi_serveur_son.h"
#include "audio/wav.h"
#include "serveur_son_essai.h"

#include <gtest/gtest.h>
#include <poll.h>

namespace tarvenn::audio {
namespace {

using essai::ServeurSon;

// 0.1 s of a constant level: any gap between two turns of the loop shows as samples near zero.
std::vector<std::uint8_t> palier(std::size_t echantillons = 800, std::int16_t niveau = 12000) {
    return construire_wav(std::vector<std::int16_t>(echantillons, niveau));
}

class SonPulse : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        serveur_ =
            new ServeurSon({"module-null-sink sink_name=defaut", "module-null-sink sink_name=Sonnerie_test",
                            "module-null-source source_name=micro_test"});
        if (serveur_->pret()) {
            serveur_->pactl({"set-default-sink", "defaut"});
            serveur_->pactl({"set-default-source", "micro_test"});
        }
    }
    static void TearDownTestSuite() {
        delete serveur_;
        serveur_ = nullptr;
    }
    void SetUp() override {
        if (!serveur_->pret())
            GTEST_SKIP() << "pulseaudio ou pactl absent, ou le serveur de son n'a pas démarré";
    }
    void TearDown() override {
        lecteur.arreter_sonnerie();
        essai::attendre_que([&] { return serveur_->flux_de_lecture().empty(); });
    }

    static ServeurSon* serveur_;
    LecteurSonneriePulse lecteur{serveur_ ? std::optional<std::string>(serveur_->adresse()) : std::nullopt};
};

ServeurSon* SonPulse::serveur_ = nullptr;

// A recorder of a sink's monitor as 8000 Hz mono samples, at 100 ms as the calls' listener (ton_essai.h): the
// recorder drives the sink at its latency, and the ringtone is to be judged as a sink plays it usually.
class Enregistreur {
  public:
    Enregistreur(const ServeurSon& serveur, const std::string& source) {
        int tube[2];
        if (::pipe2(tube, O_CLOEXEC) != 0) return;
        const auto parec = essai::programme("parec");
        if (parec)
            fils_ = essai::Fils(essai::lancer({*parec, "-d", source, "--raw", "--format=s16le", "--rate=8000",
                                               "--channels=1", "--latency-msec=100"},
                                              serveur.environnement(), tube[1]));
        ::close(tube[1]);
        lecture_ = tube[0];
    }
    ~Enregistreur() {
        fils_.arreter();
        if (lecture_ >= 0) ::close(lecture_);
    }

    // The next sample, or none when nothing comes within 5 s.
    std::optional<std::int16_t> suivant() {
        std::uint8_t o[2];
        std::size_t lu = 0;
        while (lu < 2) {
            pollfd p{lecture_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return std::nullopt;
            const ssize_t n = ::read(lecture_, o + lu, 2 - lu);
            if (n <= 0) return std::nullopt;
            lu += static_cast<std::size_t>(n);
        }
        return static_cast<std::int16_t>(o[0] | (o[1] << 8));
    }

  private:
    essai::Fils fils_;
    int lecture_ = -1;
};

TEST_F(SonPulse, SonneSurLaSortieChoisieSansTrouEtSArrete) {
    Enregistreur enregistreur(*serveur_, "Sonnerie_test.monitor");
    ASSERT_TRUE(lecteur.jouer_sonnerie(palier(), " Sonnerie_test ").has_value());
    EXPECT_EQ(serveur_->flux_de_lecture(), std::vector<std::string>{"Sonnerie_test"});

    // Wait for the sound to reach the monitor (at most 5 s of recording), let the start settle for 0.1 s,
    // then 3 s, thirty turns of the loop and more than the server buffers at once, must hold the level
    // throughout.
    bool entendu = false;
    for (int i = 0; i < 40'000 && !entendu; ++i) {
        auto e = enregistreur.suivant();
        ASSERT_TRUE(e.has_value()) << "l'enregistrement s'est interrompu";
        entendu = *e > 6000;
    }
    ASSERT_TRUE(entendu) << "la sonnerie n'arrive pas sur la sortie choisie";
    for (int i = 0; i < 800; ++i)
        ASSERT_TRUE(enregistreur.suivant().has_value());
    for (int i = 0; i < 24'000; ++i) {
        auto e = enregistreur.suivant();
        ASSERT_TRUE(e.has_value());
        ASSERT_GT(*e, 6000) << "trou dans la boucle à l'échantillon " << i;
    }

    lecteur.arreter_sonnerie();
    EXPECT_TRUE(essai::attendre_que([&] { return serveur_->flux_de_lecture().empty(); }));
    // After the stop the monitor falls silent: look for 0.3 s of silence within 3 s of recording.
    int silence = 0;
    for (int i = 0; i < 24'000 && silence < 2400; ++i) {
        auto e = enregistreur.suivant();
        ASSERT_TRUE(e.has_value());
        silence = std::abs(int(*e)) < 100 ? silence + 1 : 0;
    }
    EXPECT_GE(silence, 2400) << "la sonnerie continue après l'arrêt";
}

TEST_F(SonPulse, UneSeuleLectureALaFois) {
    ASSERT_TRUE(lecteur.jouer_sonnerie(palier(), "Sonnerie_test").has_value());
    ASSERT_TRUE(lecteur.jouer_sonnerie(palier(400), "Sonnerie_test").has_value());
    EXPECT_TRUE(essai::attendre_que([&] { return serveur_->flux_de_lecture().size() == 1; }));
    EXPECT_EQ(serveur_->flux_de_lecture(), std::vector<std::string>{"Sonnerie_test"});

    // Unreadable bytes stop the running ring and start nothing.
    const std::vector<std::uint8_t> illisible(100, 0);
    const auto r = lecteur.jouer_sonnerie(illisible, "Sonnerie_test");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "sonnerie illisible");
    EXPECT_TRUE(essai::attendre_que([&] { return serveur_->flux_de_lecture().empty(); }));

    lecteur.arreter_sonnerie();  // nothing plays: nothing happens
    EXPECT_TRUE(serveur_->flux_de_lecture().empty());
}

TEST_F(SonPulse, SortieAbsenteRepliSurLaSortieParDefaut) {
    struct Cas {
        std::optional<std::string_view> sortie;
        bool avertissement;
    };
    const Cas cas[] = {{"casque_debranche", true}, {"   ", false}, {std::nullopt, false}, {"defaut ", false}};
    for (const auto& c : cas) {
        testing::internal::CaptureStderr();
        const auto r = lecteur.jouer_sonnerie(palier(), c.sortie);
        const std::string journal = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(serveur_->flux_de_lecture(), std::vector<std::string>{"defaut"});
        if (c.avertissement)
            EXPECT_EQ(journal,
                      "[tarvenn] WARN sonnerie vidéo : sortie « Sonnerie » indisponible (sortie « Sonnerie » "
                      "débranchée), sortie par défaut\n");
        else
            EXPECT_EQ(journal, "");
        lecteur.arreter_sonnerie();
        ASSERT_TRUE(essai::attendre_que([&] { return serveur_->flux_de_lecture().empty(); }));
    }
}

TEST_F(SonPulse, ListesDesPeripheriques) {
    const auto listes = lister_peripheriques_audio(serveur_->adresse());
    EXPECT_EQ(listes.hautParleurs, (std::vector<PeripheriqueAudio>{{"defaut", "Null Output", true},
                                                                   {"Sonnerie_test", "Null Output", false}}));
    // Monitors are not microphones.
    EXPECT_EQ(listes.micros, (std::vector<PeripheriqueAudio>{{"micro_test", "Null Input", true}}));
}

TEST(SonSansServeur, EchoueProprement) {
    essai::DossierPrive dossier;
    const std::string adresse = "unix:" + (dossier.chemin() / "absent").string();
    const auto listes = lister_peripheriques_audio(adresse);
    EXPECT_TRUE(listes.micros.empty());
    EXPECT_TRUE(listes.hautParleurs.empty());

    LecteurSonneriePulse lecteur(adresse);
    EXPECT_TRUE(lecteur.sonnerie_disponible());
    for (std::optional<std::string_view> sortie : {std::optional<std::string_view>{}, {"Sonnerie_test"}}) {
        testing::internal::CaptureStderr();
        const auto r = lecteur.jouer_sonnerie(palier(), sortie);
        const std::string journal = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().starts_with("file audio refusée (")) << r.error();
        // With a chosen output, one warning and one more try on the default output.
        EXPECT_EQ(journal.find("[tarvenn] WARN sonnerie vidéo : sortie « Sonnerie » indisponible (file audio "
                               "refusée (") == 0,
                  sortie.has_value())
            << journal;
    }
    lecteur.arreter_sonnerie();
}

// Without the client library (absent, or another library in its place) opening fails as without a server.
TEST(SonSansServeur, SansLaBibliothequeClienteOuvrirEchoueCommeSansServeur) {
    for (const char* bibliotheque : {"libtarvenn-absente.so.0", "libm.so.6"}) {
        const auto pulse = charger_pulse(bibliotheque);
        EXPECT_FALSE(pulse.has_value()) << bibliotheque;
        const auto connexion = ConnexionPulse::ouvrir(pulse, std::nullopt, limite_serveur_son);
        ASSERT_FALSE(connexion.has_value()) << bibliotheque;
        EXPECT_EQ(connexion.error(), PA_ERR_CONNECTIONREFUSED);
    }
}

TEST(SonSansServeur, LeServeurDisparaitPendantLaSonnerie) {
    auto serveur =
        std::make_unique<ServeurSon>(std::vector<std::string>{"module-null-sink sink_name=defaut"});
    if (!serveur->pret()) GTEST_SKIP() << "pulseaudio ou pactl absent, ou le serveur de son n'a pas démarré";
    LecteurSonneriePulse lecteur(serveur->adresse());
    ASSERT_TRUE(lecteur.jouer_sonnerie(palier(), std::nullopt).has_value());
    serveur.reset();
    lecteur.arreter_sonnerie();
    const auto r = lecteur.jouer_sonnerie(palier(), std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("file audio refusée (")) << r.error();
}

// The device lists follow the server, on PulseAudio and PipeWire: the first look lists them, nothing changes
// while the server stays but a device that comes, both lists are empty once it went, and it lists them again
// once it is back.
class SuiviServeurSonTest : public testing::TestWithParam<essai::GenreServeurSon> {};

TEST_P(SuiviServeurSonTest, LesListesSuiventLeServeurQuiSArreteEtRevient) {
    if (auto absent = ServeurSon::absent(GetParam())) GTEST_SKIP() << *absent << " absent";
    ServeurSon serveur({"module-null-sink sink_name=hp"}, GetParam());
    ASSERT_TRUE(serveur.pret());
    SuiviServeurSon suivi(serveur.adresse());
    const auto liste_hp = [](const ListesPeripheriques& l) {
        return std::ranges::any_of(l.hautParleurs, [](const auto& p) { return p.id == "hp"; });
    };
    const auto changement = [&] {
        std::optional<ListesPeripheriques> listes;
        essai::attendre_que([&] { return (listes = suivi.examiner()).has_value(); });
        return listes;
    };
    const auto premier = suivi.examiner();
    ASSERT_TRUE(premier.has_value());
    EXPECT_TRUE(liste_hp(*premier));
    EXPECT_FALSE(suivi.examiner().has_value());

    // A device that comes while the server stays (a headset plugged in; the devices a server just back sets
    // up a moment after it answers).
    ASSERT_TRUE(serveur.pactl({"load-module", "module-null-sink", "sink_name=casque"}).has_value());
    const auto branche = changement();
    ASSERT_TRUE(branche.has_value()) << "le périphérique branché n'est pas vu";
    EXPECT_TRUE(std::ranges::any_of(branche->hautParleurs, [](const auto& p) { return p.id == "casque"; }));
    EXPECT_FALSE(suivi.examiner().has_value());

    serveur.arreter();
    const auto perdu = changement();
    ASSERT_TRUE(perdu.has_value()) << "l'arrêt du serveur n'est pas vu";
    EXPECT_TRUE(perdu->micros.empty());
    EXPECT_TRUE(perdu->hautParleurs.empty());
    EXPECT_FALSE(suivi.examiner().has_value());

    serveur.redemarrer();
    ASSERT_TRUE(serveur.pret());
    const auto revenu = changement();
    ASSERT_TRUE(revenu.has_value()) << "le retour du serveur n'est pas vu";
    EXPECT_TRUE(liste_hp(*revenu));
    EXPECT_FALSE(suivi.examiner().has_value());
}

INSTANTIATE_TEST_SUITE_P(Serveurs, SuiviServeurSonTest,
                         testing::Values(essai::GenreServeurSon::pulseaudio, essai::GenreServeurSon::pipewire),
                         [](const auto& info) { return essai::nom_serveur_son(info.param); });

}  // namespace
}  // namespace tarvenn::audio
