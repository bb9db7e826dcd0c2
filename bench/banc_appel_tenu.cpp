// What a held call costs next to a live one. The program's engine behind the gateway (as the program runs it,
// with its sound slots, on a private PulseAudio; the user speaks all along) calls a linphone-cli registered on
// kamailio, which answers by itself. Over the same span, first with the call live, then held by the program,
// the engine's process and the gateway's are read from /proc: processor time (user and system) per minute,
// thread wake-ups per second (voluntary and forced context switches of all their threads), and the threads
// started during the span (the engine opens a thread per sound stream it starts).
//
//   build/bench/banc_appel_tenu [--duree S]   (S: each span, 60 s by default)
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/serveur_son_essai.h"
#include "execution/runtime.h"
#include "fakes/dossier_temporaire.h"
#include "fakes/sip/linphone.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "moteur/compte_sip.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"

namespace {

using namespace std::chrono_literals;
using namespace tarvenn;
namespace sip = fakes::sip;

std::string lire_fichier(const std::filesystem::path& chemin) {
    std::ifstream f(chemin);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One reading of a process: its processor time in clock ticks, its threads' context switches, its threads.
struct Releve {
    long ticks = 0;
    long commutations = 0;
    std::set<int> fils;
};

Releve relever(int pid) {
    Releve r;
    const auto racine = std::filesystem::path("/proc") / std::to_string(pid);
    // The command name may hold spaces: the fields are counted after its closing parenthesis.
    const auto stat = lire_fichier(racine / "stat");
    if (const auto fin = stat.rfind(')'); fin != std::string::npos) {
        std::istringstream champs(stat.substr(fin + 2));
        std::string champ;
        // Fields 3 onwards: utime and stime are the 14th and 15th of the whole line.
        for (int n = 3; n <= 15 && champs >> champ; ++n)
            if (n == 14 || n == 15) r.ticks += std::atol(champ.c_str());
    }
    std::error_code erreur;
    for (const auto& tache : std::filesystem::directory_iterator(racine / "task", erreur)) {
        r.fils.insert(std::atoi(tache.path().filename().c_str()));
        std::istringstream lignes(lire_fichier(tache.path() / "status"));
        for (std::string ligne; std::getline(lignes, ligne);)
            if (ligne.starts_with("voluntary_ctxt_switches:") || ligne.starts_with("nonvoluntary_ctxt_switches:"))
                r.commutations += std::atol(ligne.substr(ligne.find(':') + 1).c_str());
    }
    return r;
}

struct Mesure {
    double cpu_par_minute = 0;
    double reveils_par_seconde = 0;
    int fils_demarres = 0;
    std::size_t fils = 0;
};

// Reads each of `pids` over the same `duree`, their threads listed every 100 ms to count those started
// meanwhile (the switches of a thread that ended within the span are not counted).
std::vector<Mesure> mesurer(const std::vector<int>& pids, std::chrono::seconds duree) {
    std::vector<Releve> avant;
    std::vector<std::set<int>> vus;
    for (int pid : pids) {
        avant.push_back(relever(pid));
        vus.push_back(avant.back().fils);
    }
    std::vector<int> demarres(pids.size(), 0);
    const auto debut = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < debut + duree) {
        std::this_thread::sleep_for(100ms);
        for (std::size_t i = 0; i < pids.size(); ++i)
            for (int t : relever(pids[i]).fils)
                if (vus[i].insert(t).second) ++demarres[i];
    }
    const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    std::vector<Mesure> mesures;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const auto apres = relever(pids[i]);
        mesures.push_back(Mesure{static_cast<double>(apres.ticks - avant[i].ticks) /
                                     static_cast<double>(::sysconf(_SC_CLK_TCK)) * 60.0 / secondes,
                                 static_cast<double>(apres.commutations - avant[i].commutations) / secondes,
                                 demarres[i], apres.fils.size()});
    }
    return mesures;
}

void montrer(const char* etat, const char* qui, const Mesure& m) {
    std::printf("%-9s %-10s %.2f s de processeur par minute, %.0f réveils/s, %d fils démarrés, %zu fils\n", etat,
                qui, m.cpu_par_minute, m.reveils_par_seconde, m.fils_demarres, m.fils);
}

}  // namespace

int main(int argc, char** argv) {
    // Each reading as it comes, also into a file (a profiler can be started on the engine meanwhile).
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    auto duree = 60s;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--duree") == 0 && i + 1 < argc)
            duree = std::chrono::seconds(std::max(5, std::atoi(argv[i + 1])));
    auto absent = sip::programme_absent(
        {moteur::passerelle::moteur_distribution, sip::kamailio, sip::linphonec, "/usr/bin/pacat"});
    if (!absent) absent = essai::ServeurSon::absent(essai::GenreServeurSon::pulseaudio);
    if (absent) {
        std::printf("banc_appel_tenu : %s absent, sauté\n", absent->c_str());
        return 0;
    }
    fakes::DossierTemporaire donnees;
    essai::ServeurSon serveur({"module-null-sink sink_name=hp", "module-null-sink sink_name=micro"});
    if (!serveur.pret() || !serveur.definir_defauts("hp", "micro.monitor")) {
        std::fprintf(stderr, "banc_appel_tenu : serveur de son indisponible\n");
        return 1;
    }
    ::setenv("PULSE_SERVER", serveur.adresse().c_str(), 1);
    // The user speaks: silence would not spare the engine any work, a tone shows the sound goes through.
    const auto ton = donnees.chemin() / "voix.raw";
    {
        std::vector<int16_t> e(8000 * 60);
        for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<int16_t>((i / 8) % 2 ? 3000 : -3000);
        std::ofstream(ton, std::ios::binary)
            .write(reinterpret_cast<const char*>(e.data()), static_cast<std::streamsize>(e.size() * 2));
    }
    essai::Fils voix(essai::lancer({"/usr/bin/pacat", "--playback", "--raw", "--format=s16le", "--rate=8000",
                                    "--channels=1", "-d", "micro", ton.string()}));
    auto registrar = sip::Registrar::lancer(donnees.chemin(), moteur::test::port_libre(true));
    if (!registrar) return 1;
    auto client = sip::Linphone::lancer(donnees.chemin(), "lina", registrar->adresse());
    if (!client) {
        std::fprintf(stderr, "%s\n", client.error().c_str());
        return 1;
    }
    const uint16_t port_sip = moteur::test::port_libre(true);
    execution::Runtime runtime;
    const auto config = sip::configuration_essai(donnees.chemin(), port_sip);
    const auto dossier_moteur = config.dossier;
    auto m = sip::MoteurEssai::demarrer(runtime, TARVENN_PASSERELLE, config);
    if (!m) return 1;
    moteur::CompteSip alice{"alice", "alicepw", registrar->adresse(), "", "", "", "udp"};
    if (!m->inscrire(sip::ligne_sans_messagerie(alice))) return 1;
    const auto moteurs = moteur::test::processus_contenant((dossier_moteur / moteur::passerelle::nom_copie).string());
    std::optional<int> passerelle;
    {
        auto& garde = *m->moteur->garde();
        std::lock_guard verrou(garde.mutex);
        if (garde.processus) passerelle = garde.processus->pid();
    }
    if (moteurs.size() != 1 || !passerelle) {
        std::fprintf(stderr, "banc_appel_tenu : processus du moteur introuvables\n");
        return 1;
    }
    if (!m->envoyer(moteur::Composer{"sip:lina@" + registrar->adresse()})) return 1;
    auto sortant = m->attendre(
        [](const moteur::EvenementMoteur& e) { return std::holds_alternative<moteur::AppelSortant>(e); }, 15s);
    if (!sortant) return 1;
    const auto appel = std::get<moteur::AppelSortant>(*sortant).appel;
    if (!m->attendre_appel<moteur::AppelEtabli>(appel, 15s)) return 1;
    std::this_thread::sleep_for(3s);
    std::printf("%lld s par état\n", static_cast<long long>(duree.count()));
    const std::vector<int> pids = {moteurs.front(), *passerelle};
    auto en_cours = mesurer(pids, duree);
    montrer("en cours", "moteur", en_cours[0]);
    montrer("en cours", "passerelle", en_cours[1]);
    if (!m->envoyer(moteur::Attente{appel, true})) return 1;
    std::printf("en attente (moteur %d, passerelle %d)\n", moteurs.front(), *passerelle);
    std::this_thread::sleep_for(3s);
    auto tenu = mesurer(pids, duree);
    montrer("en attente", "moteur", tenu[0]);
    montrer("en attente", "passerelle", tenu[1]);
    std::printf("en attente / en cours (processeur du moteur) : %.0f %%\n",
                100.0 * tenu[0].cpu_par_minute / std::max(en_cours[0].cpu_par_minute, 1e-9));
    (void)m->envoyer(moteur::Raccrocher{appel});
    (void)m->attendre_appel<moteur::AppelTermine>(appel, 10s);
    m->arreter();
    return 0;
}
