// The first words after the answer: how long after the other party answers it first hears the user. The
// program's engine behind the gateway (as the program runs it, with its sound slots) calls another engine 1.0
// (registered on kamailio, answering by itself), several calls in a row on one engine run, on a private sound
// server; the user speaks all along (a tone into the microphone). On the wire (a packet socket: root or
// CAP_NET_RAW), dated by the kernel: from the other party's 200 to the first packet the engine sends that
// carries the voice (the figure that counts: the party answered and waits for a word), split into the 200 to
// the ACK the engine sends as it reports the call established (the engine opens the call's sound in between,
// and sends the ACK only then) and that ACK to the first packet, and the first voice packet. Besides, what
// the other party's speaker plays is recorded, and the time from the engine's "established" to the tone
// heard steadily there is taken. Milliseconds, per call; the median and the worst of the calls after the
// first, and the first's; the machine's load at the start and the end.
//
// With `--sonnerie MS` the other party lets each call ring that long before it answers (as a person does);
// else it answers at once. With `--charge N`, N threads of the bench spin for the whole run.
//
// The microphone is by default a null sink's monitor that a player feeds, as the calls' tests have it: such a
// source, read by nobody at a short latency, delivers in blocks of up to 2 s. With `--micro-carte` it is a
// source fed every 20 ms whoever reads it, as a sound card's capture is (PulseAudio's pipe source, written
// at that pace).
//
//   build/bench/banc_premiers_mots [--appels N] [--pipewire] [--sonnerie MS] [--micro-carte] [--charge N]
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/serveur_son_essai.h"
#include "audio/ton_essai.h"
#include "execution/runtime.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/sip/chronologie_appels.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "fakes/sip/partie_baresip.h"
#include "mesures_banc.h"
#include "moteur/compte_sip.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"

namespace {

using namespace std::chrono_literals;
using namespace tarvenn;
namespace sip = fakes::sip;

constexpr int taux = essai::Ecoute::taux;
constexpr double voix = 700;

double ms(std::chrono::system_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The first call's value, then the median and the worst of the others.
void resumer(const char* quoi, std::vector<double> valeurs) {
    if (valeurs.empty()) return;
    std::printf("  %s : premier appel %.0f ms", quoi, valeurs.front());
    valeurs.erase(valeurs.begin());
    std::sort(valeurs.begin(), valeurs.end());
    if (!valeurs.empty())
        std::printf(", appels suivants médiane %.0f ms, pire %.0f ms (%zu appels)",
                    valeurs[valeurs.size() / 2], valeurs.back(), valeurs.size());
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    int appels = 5;
    std::optional<std::chrono::milliseconds> sonnerie;
    bool carte = false;
    int charge = 0;
    auto genre = essai::GenreServeurSon::pulseaudio;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--appels") == 0 && i + 1 < argc)
            appels = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--pipewire") == 0) genre = essai::GenreServeurSon::pipewire;
        if (std::strcmp(argv[i], "--sonnerie") == 0 && i + 1 < argc)
            sonnerie = std::chrono::milliseconds(std::max(0, std::atoi(argv[i + 1])));
        if (std::strcmp(argv[i], "--micro-carte") == 0) carte = true;
        if (std::strcmp(argv[i], "--charge") == 0 && i + 1 < argc)
            charge = std::max(0, std::atoi(argv[i + 1]));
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
    const auto fifo = donnees.chemin() / "micro_carte";
    if (carte)
        modules.push_back(
            fmt::format("module-pipe-source source_name=micro_carte file={} format=s16le "
                        "rate={} channels=1",
                        fifo.string(), taux));
    essai::ServeurSon serveur(modules, genre);
    if (!serveur.pret() ||
        !serveur.definir_defauts("hp_programme", carte ? "micro_carte" : "micro_programme.monitor")) {
        std::fprintf(stderr, "banc_premiers_mots : serveur de son indisponible\n");
        return 1;
    }
    ::setenv("PULSE_SERVER", serveur.adresse().c_str(), 1);
    const auto ton = essai::ecrire_ton(donnees.chemin(), voix, taux, 600);
    // The user speaks into a microphone that nobody reads at a short latency between calls, as the calls'
    // tests have it (a player asking none): the server then delivers its sound in long blocks.
    std::optional<essai::Fils> parole;
    if (!carte)
        parole.emplace(essai::lancer({"/usr/bin/pacat", "--playback", "--raw", "--format=s16le",
                                      "--rate=8000", "--channels=1", "-d", "micro_programme", ton.string()}));
    // Or into a sound card: 20 ms of the tone every 20 ms, what the server does not take dropped.
    std::jthread ecrivain;
    if (carte) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "banc_premiers_mots : micro_carte sans tube\n");
            return 1;
        }
        ecrivain = std::jthread([fd](std::stop_token arret) {
            constexpr int periode = taux / 50;
            std::vector<int16_t> bloc(periode);
            auto prochain = std::chrono::steady_clock::now();
            for (long n = 0; !arret.stop_requested(); ++n) {
                for (int i = 0; i < periode; ++i)
                    bloc[static_cast<std::size_t>(i)] =
                        static_cast<int16_t>(6000 * std::sin(2 * std::numbers::pi * voix *
                                                             static_cast<double>(n * periode + i) / taux));
                (void)!::write(fd, bloc.data(), bloc.size() * sizeof(int16_t));
                prochain += 20ms;
                std::this_thread::sleep_until(prochain);
            }
            ::close(fd);
        });
    }
    auto registrar = sip::Registrar::lancer(donnees.chemin(), moteur::test::port_libre(true));
    if (!registrar) return 1;
    auto partie = sip::Partie::lancer(donnees.chemin(), "pa", registrar->adresse(), !sonnerie);
    if (!partie) {
        std::fprintf(stderr, "%s\n", partie.error().c_str());
        return 1;
    }
    const uint16_t port_sip = moteur::test::port_libre(true);
    auto chronologie = sip::ChronologieAppels::ouvrir(port_sip);
    if (!chronologie) std::printf("banc_premiers_mots : fil non daté (%s)\n", chronologie.error().c_str());
    execution::Runtime runtime;
    auto m = sip::MoteurEssai::demarrer(runtime, TARVENN_PASSERELLE,
                                        sip::configuration_essai(donnees.chemin(), port_sip));
    if (!m) return 1;
    moteur::CompteSip alice{"alice", "alicepw", registrar->adresse(), "", "", "", "udp"};
    if (!m->inscrire(sip::ligne_sans_messagerie(alice))) return 1;

    // The busy threads spin until the calls are over.
    std::atomic<bool> fini = false;
    std::vector<std::jthread> boucles;
    for (int i = 0; i < charge; ++i)
        boucles.emplace_back([&fini] {
            while (!fini.load(std::memory_order_relaxed)) {
            }
        });
    std::printf("charge de la machine au départ : %s", banc::charge_machine().c_str());
    if (charge) std::printf("  %d boucles occupées à côté\n", charge);

    std::vector<double> entendus, ouvertures, premiers_paquets, premiers_sons, voix_apres_reponse;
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
        if (sonnerie) {
            (void)m->attendre_appel<moteur::AppelSonne>(appel, 15s);
            std::this_thread::sleep_for(*sonnerie);
            (void)(*partie)->commande("accept", "");
        }
        if (!m->attendre_appel<moteur::AppelEtabli>(appel, 15s)) return 1;
        const auto etabli = ecoute.position(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(4s);
        (void)m->envoyer(moteur::Raccrocher{appel});
        (void)m->attendre_appel<moteur::AppelTermine>(appel, 10s);
        const auto e = ecoute.arreter();
        // The moment "established" was read lies within the watch above: its middle.
        const auto depuis = etabli > taux / 20 ? etabli - taux / 20 : 0;
        std::printf("appel %d :", n);
        if (chronologie) {
            const auto vus = (*chronologie)->appels();
            if (vus.size() == static_cast<std::size_t>(n) && vus.back().reponse && vus.back().ack &&
                vus.back().premier_rtp && vus.back().premier_son && vus.back().invite) {
                const auto& a = vus.back();
                voix_apres_reponse.push_back(ms(*a.premier_son - *a.reponse));
                ouvertures.push_back(ms(*a.ack - *a.reponse));
                premiers_paquets.push_back(ms(*a.premier_rtp - *a.ack));
                premiers_sons.push_back(ms(*a.premier_son - *a.ack));
                std::printf(
                    " INVITE→200 %.0f ms, 200→première voix %.0f ms (200→ACK %.0f ms, ACK→premier paquet "
                    "%.0f ms, ACK→première voix %.0f ms),",
                    ms(*a.reponse - *a.invite), voix_apres_reponse.back(), ouvertures.back(),
                    premiers_paquets.back(), premiers_sons.back());
            } else {
                std::printf(" fil incomplet,");
            }
        }
        const auto debut = essai::debut_ton(e, voix, taux, depuis, 200);
        if (debut) {
            entendus.push_back((static_cast<double>(*debut) - static_cast<double>(depuis)) * 1000.0 / taux);
            std::printf(" premiers mots entendus %.0f ms après l'établissement\n", entendus.back());
        } else {
            std::printf(" voix jamais entendue\n");
        }
        std::this_thread::sleep_for(1s);
    }
    m->arreter();
    fini = true;
    boucles.clear();
    std::printf("charge de la machine à la fin : %s", banc::charge_machine().c_str());
    std::printf("%s :\n", genre == essai::GenreServeurSon::pipewire ? "PipeWire" : "PulseAudio");
    resumer("réponse (200) → premier paquet portant la voix", voix_apres_reponse);
    resumer("établi (ACK) → premier paquet", premiers_paquets);
    resumer("établi (ACK) → premier paquet portant la voix", premiers_sons);
    resumer("réponse (200) → ACK", ouvertures);
    resumer("établi → premiers mots entendus", entendus);
    return 0;
}
