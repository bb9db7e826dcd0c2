// What the program waits for when it commands a call through the engine gateway: the time from a request to
// its answer (hold and resume, each a selection of the call then the action, several requests to the engine
// in one write), and from the user's hang-up to the call's end. A real call as on a desktop: the program's
// engine behind the gateway calls another engine 1.0 registered on kamailio, both on a private sound server.
// With --reprise, also how long the other party waits to hear the user again: a tone plays into the program's
// microphone, the other party's speaker is recorded across each resume and each unmute, and the time from
// the command to the tone heard clean is taken (--recu: the party places the calls; --latence-ecoute: the
// recorder's latency, 100 ms by default; 20 ms on PulseAudio upsets the party's own player, which then plays
// nothing for seconds after it restarts at the resume although the call carries the sound).
// Medians and worst cases in milliseconds.
//
//   build/bench/banc_commandes_passerelle [--appels N] [--pipewire] [--passerelle CHEMIN]
//                                         [--reprise [--recu] [--latence-ecoute MS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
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
using Horloge = std::chrono::steady_clock;

constexpr int allers_retours = 10;
constexpr int taux = 8000;
constexpr double ton_programme = 500;

std::string nom_enregistrement(const char* quoi, int i) {
    return std::string(quoi) + "-" + std::to_string(i) + ".raw";
}

struct Options {
    bool reprise = false;
    bool recu = false;
    int latence_ecoute = 100;
};

double ms_depuis(Horloge::time_point debut) {
    return std::chrono::duration<double, std::milli>(Horloge::now() - debut).count();
}

void resumer(const char* quoi, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%s : aucune mesure\n", quoi);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%s : %zu mesures, médiane %.1f ms, pire %.1f ms\n", quoi, v.size(), v[v.size() / 2], v.back());
}

struct Mesures {
    std::vector<double> commandes;
    std::vector<double> fins;
    std::vector<double> reponses_raccrocher;
    std::vector<double> sons_repris;
    std::vector<double> sons_rendus;
};

// From `avant` (held, or muted) to `apres` (resumed, unmuted): the time until the other party hears the
// program's tone clean, in ms; -1 when it never comes within 4 s (counted as 4000 in the summary).
// The recorder listens from before `avant`: without it the party's null sink runs at a latency of up to 2 s
// and a recorder started later first gets what the party was playing before `avant`.
double attendre_son(sip::MoteurEssai& m, const std::filesystem::path& fichier, int latence_ecoute,
                    const moteur::CommandeMoteur& avant, const moteur::CommandeMoteur& apres) {
    essai::Ecoute ecoute(fichier, "pa_out.monitor", latence_ecoute);
    std::this_thread::sleep_for(500ms);
    (void)m.envoyer(avant);
    std::this_thread::sleep_for(1200ms);
    const auto debut = ecoute.position();
    (void)m.envoyer(apres);
    std::this_thread::sleep_for(4s);
    const auto e = ecoute.arreter();
    const auto entendu = essai::debut_ton(e, ton_programme, taux, debut);
    return entendu ? static_cast<double>(*entendu - debut) * 1000.0 / taux : -1;
}

// One call: its hold/resume answers, then its hang-up's end. False when the call could not be set up.
bool mesurer_appel(execution::Runtime& runtime, const std::filesystem::path& dossier,
                   const std::filesystem::path& passerelle, const std::string& registrar, sip::Partie& partie,
                   const Options& options, Mesures& mesures) {
    auto config = sip::configuration_essai(dossier, moteur::test::port_libre(true));
    auto m = sip::MoteurEssai::demarrer(runtime, passerelle, std::move(config));
    if (!m) {
        std::fprintf(stderr, "banc_commandes_passerelle : %s\n", m.error().c_str());
        return false;
    }
    moteur::CompteSip alice{"alice", "alicepw", registrar, "", "", "", "udp"};
    if (!m->inscrire(sip::ligne_sans_messagerie(alice))) {
        std::fprintf(stderr, "banc_commandes_passerelle : pas d'inscription\n");
        return false;
    }
    std::string appel;
    if (options.recu) {
        partie.commande("dial", "sip:alice@" + registrar);
        auto recu = m->attendre(
            [](const moteur::EvenementMoteur& e) {
                return std::holds_alternative<moteur::AppelRecuSurCompte>(e);
            },
            15s);
        if (!recu) {
            std::fprintf(stderr, "banc_commandes_passerelle : pas d'appel reçu\n");
            return false;
        }
        appel = std::get<moteur::AppelRecuSurCompte>(*recu).appel;
        // The sound slots' rotation for the new call, before the answer, as on a desktop.
        std::this_thread::sleep_for(300ms);
        if (auto r = m->envoyer(moteur::Accepter{appel}); !r) {
            std::fprintf(stderr, "banc_commandes_passerelle : %s\n", r.error().c_str());
            return false;
        }
    } else {
        if (auto r = m->envoyer(moteur::Composer{"sip:pa@" + registrar}); !r) {
            std::fprintf(stderr, "banc_commandes_passerelle : %s\n", r.error().c_str());
            return false;
        }
        auto sortant = m->attendre(
            [](const moteur::EvenementMoteur& e) { return std::holds_alternative<moteur::AppelSortant>(e); },
            15s);
        if (!sortant) {
            std::fprintf(stderr, "banc_commandes_passerelle : pas d'appel sortant\n");
            return false;
        }
        appel = std::get<moteur::AppelSortant>(*sortant).appel;
    }
    if (!m->attendre_appel<moteur::AppelEtabli>(appel, 15s)) {
        std::fprintf(stderr, "banc_commandes_passerelle : pas de réponse de l'autre partie\n");
        return false;
    }
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < allers_retours; ++i) {
        for (bool attente : {true, false}) {
            const auto debut = Horloge::now();
            const auto r = m->envoyer(moteur::Attente{appel, attente});
            if (r) mesures.commandes.push_back(ms_depuis(debut));
            // The other side's answer to the re-INVITE, before the next one (a re-INVITE that crosses
            // another is refused and tried again seconds later).
            std::this_thread::sleep_for(300ms);
        }
    }
    for (int i = 0; options.reprise && i < 3; ++i) {
        const auto r = attendre_son(*m, dossier / nom_enregistrement("reprise", i), options.latence_ecoute,
                                    moteur::Attente{appel, true}, moteur::Attente{appel, false});
        std::printf("reprise %d : %.0f ms\n", i + 1, r);
        mesures.sons_repris.push_back(r < 0 ? 4000 : r);
        const auto rendu = attendre_son(*m, dossier / nom_enregistrement("micro", i), options.latence_ecoute,
                                        moteur::Muet{appel, true}, moteur::Muet{appel, false});
        std::printf("micro rendu %d : %.0f ms\n", i + 1, rendu);
        mesures.sons_rendus.push_back(rendu < 0 ? 4000 : rendu);
    }
    // The end shows when its event comes, whenever the engine answers the hang-up itself; the hang-up comes
    // once the last resume's sound is set up, as a user's would.
    std::this_thread::sleep_for(1s);
    const auto debut = Horloge::now();
    auto reponse = std::async(std::launch::async, [&] { return m->envoyer(moteur::Raccrocher{appel}); });
    if (m->attendre_appel<moteur::AppelTermine>(appel, 10s)) mesures.fins.push_back(ms_depuis(debut));
    if (reponse.get()) mesures.reponses_raccrocher.push_back(ms_depuis(debut));
    m->arreter();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int appels = 5;
    Options options;
    auto genre = essai::GenreServeurSon::pulseaudio;
    std::filesystem::path passerelle = TARVENN_PASSERELLE;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--appels") == 0 && i + 1 < argc)
            appels = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--passerelle") == 0 && i + 1 < argc)
            passerelle = argv[++i];
        else if (std::strcmp(argv[i], "--pipewire") == 0)
            genre = essai::GenreServeurSon::pipewire;
        else if (std::strcmp(argv[i], "--reprise") == 0)
            options.reprise = true;
        else if (std::strcmp(argv[i], "--recu") == 0)
            options.recu = true;
        else if (std::strcmp(argv[i], "--latence-ecoute") == 0 && i + 1 < argc)
            options.latence_ecoute = std::max(1, std::atoi(argv[++i]));
    }
    auto absent = sip::programme_absent({moteur::passerelle::moteur_distribution, sip::kamailio});
    if (!absent) absent = essai::ServeurSon::absent(genre);
    if (absent) {
        std::printf("banc_commandes_passerelle : %s absent, sauté\n", absent->c_str());
        return 0;
    }
    std::vector<std::string> modules;
    for (const char* nom : {"hp_programme", "micro_programme", "pa_out", "pa_in"})
        modules.push_back(std::string("module-null-sink sink_name=") + nom);
    essai::ServeurSon serveur(modules, genre);
    if (!serveur.pret()) {
        std::fprintf(stderr, "banc_commandes_passerelle : serveur de son indisponible\n");
        return 1;
    }
    serveur.pactl({"set-default-sink", "hp_programme"});
    serveur.pactl({"set-default-source", "micro_programme.monitor"});
    ::setenv("PULSE_SERVER", serveur.adresse().c_str(), 1);
    fakes::DossierTemporaire donnees;
    execution::Runtime runtime;
    auto registrar = sip::Registrar::lancer(donnees.chemin(), moteur::test::port_libre(true));
    if (!registrar) {
        std::fprintf(stderr, "banc_commandes_passerelle : %s\n", registrar.error().c_str());
        return 1;
    }
    // The user's voice: a tone into the program's microphone.
    std::optional<essai::Fils> voix;
    if (options.reprise)
        voix.emplace(essai::lancer({"/usr/bin/pacat", "--playback", "--raw", "--format=s16le", "--rate=8000",
                                    "--channels=1", "--latency-msec=20", "-d", "micro_programme",
                                    essai::ecrire_ton(donnees.chemin(), ton_programme, taux).string()}));
    auto partie = sip::Partie::lancer(donnees.chemin(), "pa", registrar->adresse());
    if (!partie) {
        std::fprintf(stderr, "banc_commandes_passerelle : %s\n", partie.error().c_str());
        return 1;
    }
    Mesures mesures;
    for (int a = 0; a < appels; ++a)
        if (!mesurer_appel(runtime, donnees.chemin() / ("appel-" + std::to_string(a)), passerelle,
                           registrar->adresse(), **partie, options, mesures))
            std::fprintf(stderr, "banc_commandes_passerelle : appel %d impossible\n", a + 1);
    resumer("mise en attente ou reprise, de la demande à la réponse", mesures.commandes);
    resumer("raccrocher, de la demande à la fin de l'appel", mesures.fins);
    resumer("raccrocher, de la demande à la réponse du moteur", mesures.reponses_raccrocher);
    if (options.reprise) {
        resumer("reprise, de la demande au son entendu par l'autre partie", mesures.sons_repris);
        resumer("micro rendu, de la demande au son entendu par l'autre partie", mesures.sons_rendus);
    }
    ::unsetenv("PULSE_SERVER");
    return 0;
}
