// The first words after the answer: how long after the engine reports a call established the other party
// first hears the user. The program's engine behind the gateway (as the program runs it, with its sound
// slots) calls another engine 1.0 (registered on kamailio, answering by itself), several calls in a row on
// one engine run, on a private sound server; the user speaks all along (a tone into the microphone); what the
// other party's speaker plays is recorded, and for each call the time from the engine's "established" to
// the tone heard steadily there is taken. Milliseconds, per call and the median of the calls after the first.
//
//   build/bench/banc_premiers_mots [--appels N] [--pipewire]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/serveur_son_essai.h"
#include "audio/ton_essai.h"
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

constexpr int taux = essai::Ecoute::taux;
constexpr double voix = 700;

}  // namespace

int main(int argc, char** argv) {
    int appels = 5;
    auto genre = essai::GenreServeurSon::pulseaudio;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--appels") == 0 && i + 1 < argc)
            appels = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--pipewire") == 0) genre = essai::GenreServeurSon::pipewire;
    }
    auto absent = sip::programme_absent({tarvenn::moteur::passerelle::moteur_distribution, sip::kamailio,
                                         "/usr/bin/pacat", "/usr/bin/parec"});
    if (!absent) absent = essai::ServeurSon::absent(genre);
    if (absent) {
        std::printf("banc_premiers_mots : %s absent, sauté\n", absent->c_str());
        return 0;
    }
    fakes::DossierTemporaire donnees;
    std::vector<std::string> modules;
    for (const char* nom : {"hp_programme", "micro_programme", "pa_out", "pa_in"})
        modules.push_back(std::string("module-null-sink sink_name=") + nom);
    essai::ServeurSon serveur(modules, genre);
    if (!serveur.pret() || !serveur.definir_defauts("hp_programme", "micro_programme.monitor")) {
        std::fprintf(stderr, "banc_premiers_mots : serveur de son indisponible\n");
        return 1;
    }
    ::setenv("PULSE_SERVER", serveur.adresse().c_str(), 1);
    const auto ton = essai::ecrire_ton(donnees.chemin(), voix, taux, 600);
    essai::Fils parole(
        essai::lancer({"/usr/bin/pacat", "--playback", "--raw", "--format=s16le", "--rate=8000",
                       "--channels=1", "--latency-msec=20", "-d", "micro_programme", ton.string()}));
    auto registrar = sip::Registrar::lancer(donnees.chemin(), moteur::test::port_libre(true));
    if (!registrar) return 1;
    auto partie = sip::Partie::lancer(donnees.chemin(), "pa", registrar->adresse());
    if (!partie) {
        std::fprintf(stderr, "%s\n", partie.error().c_str());
        return 1;
    }
    execution::Runtime runtime;
    auto m = sip::MoteurEssai::demarrer(
        runtime, TARVENN_PASSERELLE,
        sip::configuration_essai(donnees.chemin(), moteur::test::port_libre(true)));
    if (!m) return 1;
    moteur::CompteSip alice{"alice", "alicepw", registrar->adresse(), "", "", "", "udp"};
    if (!m->inscrire(sip::ligne_sans_messagerie(alice))) return 1;

    std::vector<double> delais;
    for (int n = 1; n <= appels; ++n) {
        essai::Ecoute ecoute(donnees.chemin() / ("appel-" + std::to_string(n) + ".raw"), "pa_out.monitor",
                             20);
        std::this_thread::sleep_for(500ms);
        if (!m->envoyer(moteur::Composer{"sip:pa@" + registrar->adresse()})) return 1;
        auto sortant = m->attendre(
            [](const moteur::EvenementMoteur& e) { return std::holds_alternative<moteur::AppelSortant>(e); },
            15s);
        if (!sortant) return 1;
        const auto appel = std::get<moteur::AppelSortant>(*sortant).appel;
        if (!m->attendre_appel<moteur::AppelEtabli>(appel, 15s)) return 1;
        const auto etabli = ecoute.position(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(4s);
        (void)m->envoyer(moteur::Raccrocher{appel});
        (void)m->attendre_appel<moteur::AppelTermine>(appel, 10s);
        const auto e = ecoute.arreter();
        // The moment "established" was read lies within the watch above: its middle.
        const auto depuis = etabli > taux / 20 ? etabli - taux / 20 : 0;
        const auto debut = essai::debut_ton(e, voix, taux, depuis, 200);
        if (!debut) {
            std::printf("appel %d : voix jamais entendue\n", n);
            continue;
        }
        const double ms = (static_cast<double>(*debut) - static_cast<double>(depuis)) * 1000.0 / taux;
        std::printf("appel %d : premiers mots entendus %.0f ms après l'établissement\n", n, ms);
        if (n > 1) delais.push_back(ms);
        std::this_thread::sleep_for(1s);
    }
    m->arreter();
    std::sort(delais.begin(), delais.end());
    if (!delais.empty())
        std::printf("%s : médiane des appels suivant le premier %.0f ms (%zu appels), pire %.0f ms\n",
                    genre == essai::GenreServeurSon::pipewire ? "PipeWire" : "PulseAudio",
                    delais[delais.size() / 2], delais.size(), delais.back());
    return 0;
}
