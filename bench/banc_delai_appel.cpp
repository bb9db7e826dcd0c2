// Mouth-to-ear delay of an ordinary two-party call through the engine gateway, with and without the sound
// slots the gateway wires for the conference: the program's engine behind the gateway calls another engine
// 1.0 (registered on kamailio), all on a private sound server. Bursts of a tone go into the program's
// microphone; the microphone and what the other party's speaker receives are both looped into the two
// channels of one measuring sink, recorded together, and the delay between each burst's onsets is taken.
// Both loops into the measuring sink are alike, so their own delay counts the same in both modes: the
// difference between the modes is what the slots add. Without slots the engine opens the server's default
// devices itself ("alsa,pulse"); with them, the program's usual configuration. Medians in milliseconds.
//
//   build/bench/banc_delai_appel [--tours N] [--pipewire]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/serveur_son_essai.h"
#include "execution/runtime.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "fakes/sip/partie_baresip.h"
#include "moteur/compte_sip.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"

namespace {

using namespace std::chrono_literals;
using namespace tarvenn;
namespace sip = fakes::sip;

constexpr int taux = 8000;
constexpr int periode = taux / 2;  // a burst every 500 ms
constexpr int seuil = 1500;

std::filesystem::path ecrire_salves(const std::filesystem::path& dossier) {
    const auto chemin = dossier / "salves.raw";
    std::vector<int16_t> e(static_cast<std::size_t>(taux) * 120);
    for (std::size_t i = 0; i < e.size(); ++i)
        if (i % periode < taux / 25)
            e[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 1000 * i / taux));
    std::ofstream(chemin, std::ios::binary).write(reinterpret_cast<const char*>(e.data()), e.size() * 2);
    return chemin;
}

// The first sample of each burst of one channel: loud after at least 100 ms of quiet.
std::vector<std::size_t> debuts(const std::vector<int16_t>& stereo, int canal) {
    std::vector<std::size_t> d;
    std::size_t calme = 0;
    for (std::size_t i = canal; i < stereo.size(); i += 2) {
        if (std::abs(stereo[i]) > seuil) {
            if (calme >= taux / 10) d.push_back(i / 2);
            calme = 0;
        } else {
            ++calme;
        }
    }
    return d;
}

std::optional<double> mediane(std::vector<double> v) {
    if (v.empty()) return std::nullopt;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Banc {
    fakes::DossierTemporaire donnees;
    std::optional<essai::ServeurSon> serveur;
    std::optional<sip::Registrar> registrar;
    std::unique_ptr<sip::Partie> partie;
    execution::Runtime runtime;
    std::filesystem::path salves;

    bool preparer(essai::GenreServeurSon genre) {
        std::vector<std::string> modules;
        for (const char* nom : {"hp_programme", "micro_programme", "pa_out", "pa_in", "mesure"})
            modules.push_back(std::string("module-null-sink sink_name=") + nom);
        modules.push_back(
            "module-loopback source=micro_programme.monitor sink=mesure channels=1 "
            "channel_map=front-left remix=no latency_msec=20");
        modules.push_back(
            "module-loopback source=pa_out.monitor sink=mesure channels=1 channel_map=front-right "
            "remix=no latency_msec=20");
        serveur.emplace(modules, genre);
        if (!serveur->pret()) return false;
        serveur->pactl({"set-default-sink", "hp_programme"});
        serveur->pactl({"set-default-source", "micro_programme.monitor"});
        ::setenv("PULSE_SERVER", serveur->adresse().c_str(), 1);
        salves = ecrire_salves(donnees.chemin());
        auto r = sip::Registrar::lancer(donnees.chemin(), moteur::test::port_libre(true));
        if (!r) return false;
        registrar.emplace(std::move(*r));
        auto p = sip::Partie::lancer(donnees.chemin(), "pa", registrar->adresse());
        if (!p) {
            std::fprintf(stderr, "%s\n", p.error().c_str());
            return false;
        }
        partie = std::move(*p);
        return true;
    }

    // One call, its delays (ms) burst by burst.
    std::vector<double> mesurer(bool emplacements, int tour) {
        std::vector<double> delais;
        auto executable = std::filesystem::path(TARVENN_PASSERELLE);
        if (!emplacements) {
            // The engine opens the server's default devices itself: no slots.
            executable = donnees.chemin() / "sans-emplacements.sh";
            std::ofstream(executable)
                << "#!/bin/sh\nsed -i -e 's/^audio_source .*/audio_source alsa,pulse/' -e "
                   "'s/^audio_player .*/audio_player alsa,pulse/' \"$2/config\"\nexec "
                << TARVENN_PASSERELLE << " \"$@\"\n";
            std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        }
        auto config = sip::configuration_essai(donnees.chemin() / ("tour-" + std::to_string(tour)),
                                               moteur::test::port_libre(true));
        auto m = sip::MoteurEssai::demarrer(runtime, executable, std::move(config));
        if (!m) return delais;
        moteur::CompteSip alice{"alice", "alicepw", registrar->adresse(), "", "", "", "udp"};
        if (!m->inscrire(sip::ligne_sans_messagerie(alice))) return delais;
        if (!m->envoyer(moteur::Composer{"sip:pa@" + registrar->adresse()})) return delais;
        auto sortant = m->attendre(
            [](const moteur::EvenementMoteur& e) { return std::holds_alternative<moteur::AppelSortant>(e); },
            15s);
        if (!sortant) return delais;
        const auto appel = std::get<moteur::AppelSortant>(*sortant).appel;
        if (!m->attendre_appel<moteur::AppelEtabli>(appel, 15s)) return delais;
        std::this_thread::sleep_for(1s);

        const auto fichier = donnees.chemin() / ("mesure-" + std::to_string(tour) + ".raw");
        {
            essai::Fils lecteur(essai::lancer({"/usr/bin/pacat", "--playback", "--raw", "--format=s16le",
                                               "--rate=8000", "--channels=1", "--latency-msec=20", "-d",
                                               "micro_programme", salves.string()}));
            essai::Lancement l{{"/usr/bin/parec", "--raw", "--format=s16le", "--rate=8000", "--channels=2",
                                "--latency-msec=20", "-d", "mesure.monitor"}};
            l.sortie = fichier.string();
            essai::Fils parec(essai::demarrer(l));
            std::this_thread::sleep_for(8s);
        }
        (void)m->envoyer(moteur::Raccrocher{appel});
        (void)m->attendre_appel<moteur::AppelTermine>(appel, 10s);
        m->arreter();

        std::ifstream f(fichier, std::ios::binary);
        std::vector<char> octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<int16_t> e(octets.size() / 2);
        std::memcpy(e.data(), octets.data(), e.size() * 2);
        const auto bouche = debuts(e, 0);
        const auto oreille = debuts(e, 1);
        for (auto b : bouche) {
            auto o = std::lower_bound(oreille.begin(), oreille.end(), b);
            if (o != oreille.end() && *o - b < static_cast<std::size_t>(periode) * 4 / 5)
                delais.push_back((*o - b) * 1000.0 / taux);
        }
        return delais;
    }
};

}  // namespace

int main(int argc, char** argv) {
    int tours = 3;
    auto genre = essai::GenreServeurSon::pulseaudio;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tours") == 0 && i + 1 < argc) tours = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--pipewire") == 0) genre = essai::GenreServeurSon::pipewire;
    }
    auto absent = sip::programme_absent({tarvenn::moteur::passerelle::moteur_distribution, sip::kamailio,
                                         "/usr/bin/pacat", "/usr/bin/parec"});
    if (!absent) absent = essai::ServeurSon::absent(genre);
    if (absent) {
        std::printf("banc_delai_appel : %s absent, sauté\n", absent->c_str());
        return 0;
    }
    Banc banc;
    if (!banc.preparer(genre)) {
        std::fprintf(stderr, "banc_delai_appel : mise en place impossible\n");
        return 1;
    }
    std::vector<double> sans, avec;
    for (int t = 0; t < tours; ++t) {
        // Alternated, so that a change of the machine's load weighs on both.
        for (bool emplacements : {false, true}) {
            auto d = banc.mesurer(emplacements, 2 * t + (emplacements ? 1 : 0));
            auto m = mediane(d);
            std::printf("tour %d %s : %zu salves, médiane %s ms\n", t + 1,
                        emplacements ? "avec emplacements" : "sans emplacements", d.size(),
                        m ? std::to_string(*m).c_str() : "-");
            (emplacements ? avec : sans).insert((emplacements ? avec : sans).end(), d.begin(), d.end());
        }
    }
    auto ms = mediane(sans), ma = mediane(avec);
    std::printf("bouche à oreille, médiane : sans emplacements %s ms, avec %s ms, écart %s ms\n",
                ms ? std::to_string(*ms).c_str() : "-", ma ? std::to_string(*ma).c_str() : "-",
                ms && ma ? std::to_string(*ma - *ms).c_str() : "-");
    ::unsetenv("PULSE_SERVER");
    return 0;
}
