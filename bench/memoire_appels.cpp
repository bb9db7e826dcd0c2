// Memory over calls: the program's start-up preparation in its real window, paired with the loopback phone
// API and registered on kamailio through the engine gateway, places real calls to a sipp peer that answers at
// once and hangs each up from the page (`appeler`, then `raccrocher` once the call is established). At each
// mark (by default after calls 100 and 1,000) the page stops calling, its script heap is collected in full,
// the processes are left to settle, and the proportional set size of this process and of its WebKit
// processes is read from /proc/PID/smaps_rollup (the engine's processes are shown apart). Prints each mark,
// the growth between the first and the last, and the web process's processor time per call between them
// (the cost of the page's scripts, whichever of the engine's compilers runs them).
// A mark is read once the program has been at rest for a while: no snapshot pushed to the page for 12 s, so
// that the program's own hand-back of free memory, 10 s after its last event to the page, came before.
// With TARVENN_BANC_SMAPS naming a folder, the memory maps of this process and of the web process are copied
// there at each mark (ui-N, web-N), to see which kind of mapping grew. With TARVENN_BANC_RENDRE set, each
// mark also says what one more hand-back of the C allocator's free memory takes off this process.
// Usage: memoire_appels [--appels 100,1000]   (under scripts/avec-bureau; needs kamailio and sipp)
#include "cadre/fenetre.h"
#include "coeur/acces_coeur.h"
#include "commun/memoire.h"
#include "dorsaline/acces_dorsaline.h"
#include "fakes/sip/moteur_essai.h"
#include "fakes/sip/pairs_sip.h"
#include "fenetre_programme.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"
#include "standard/api_factice.h"

#include <webkit2/webkit2.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarvenn::commun::Json;
namespace sip = tarvenn::fakes::sip;
namespace standard = tarvenn::standard;

// The page's calling loop: one call after another to `numero` until `window.__bancFin`, each hung up once
// it is established and awaited until it ended; it waits while `window.__bancPause` is set.
// The count of ended calls and the last failure stay in the page for the readings.
constexpr const char* script_boucle = R"JS(
(async () => {
  const canal = window.__tarvennNatif;
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  // Until the call is gone or in one of `phases`, read from the snapshots the program pushes (once a second
  // asked as well): polling the snapshot many times a call would add its own work to the page's.
  const atteindre = (id, phases) => new Promise((ok) => {
    let fini = false;
    const voir = (e) => {
      const a = (e?.appels ?? []).find((x) => x.id === id);
      if (fini || (a && !phases.includes(a.phase))) return;
      fini = true;
      arret();
      clearInterval(relance);
      ok();
    };
    const arret = canal.listen('etat', voir);
    const demander = () => canal.invoke('etat', {}).then(voir, () => {});
    const relance = setInterval(demander, 1000);
    demander();
  });
  window.__bancAppels = 0;
  // The snapshots the program pushes, counted: one arriving while the calls pause is work done at rest.
  window.__bancEvenements = 0;
  canal.listen('etat', () => { window.__bancEvenements += 1; });
  while (window.__bancAppels < window.__bancFin) {
    if (window.__bancPause) { await pause(100); continue; }
    try {
      const id = await canal.invoke('appeler', { numero: window.__bancNumero });
      await atteindre(id, ['en_cours']);
      await canal.invoke('raccrocher', { id });
      await atteindre(id, ['termine']);
      window.__bancAppels += 1;
    } catch (e) {
      window.__bancErreur = String(e);
      await pause(200);
    }
  }
})()
)JS";

constexpr const char* script_lecture = R"JS(
(() => JSON.stringify({
  monte: !!document.querySelector('.coquille'),
  standard: window.__bancEtat?.standard?.etat ?? null,
  appels: window.__bancAppels ?? null,
  erreur: window.__bancErreur ?? null,
  evenements: window.__bancEvenements ?? 0,
}))()
)JS";

// Asks for the snapshot, kept in the page for the next reading, until the calls start.
constexpr const char* script_etat =
    "window.__tarvennNatif?.invoke('etat', {}).then((e) => { window.__bancEtat = e; }, () => {})";

// The proportional set size of one process and its anonymous part, in KiB (0 once it is gone). The
// file-backed part is shared with every other WebKit process of the machine: it moves with what else runs,
// the anonymous part does not.
std::pair<long, long> pss_kio(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::pair<long, long> r{0, 0};
    for (std::string ligne; std::getline(f, ligne);) {
        if (ligne.rfind("Pss:", 0) == 0) r.first = std::strtol(ligne.c_str() + 4, nullptr, 10);
        if (ligne.rfind("Pss_Anon:", 0) == 0) r.second = std::strtol(ligne.c_str() + 9, nullptr, 10);
    }
    return r;
}

// /proc/PID/stat, or an empty text once the process is gone (reading a vanished process's file fails
// in the middle of the read).
std::string stat_processus(const std::filesystem::path& chemin) {
    try {
        std::ifstream f(chemin);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return {};
    }
}

// The processor time a process has used, user and system, in seconds.
double processeur_s(pid_t pid) {
    const std::string texte = stat_processus("/proc/" + std::to_string(pid) + "/stat");
    const auto ferme = texte.rfind(')');
    if (ferme == std::string::npos) return 0;
    // After the command name: state and 10 more fields, then utime and stime in clock ticks.
    std::istringstream reste(texte.substr(ferme + 1));
    std::string champ;
    for (int i = 0; i < 11; ++i)
        reste >> champ;
    long long utime = 0, stime = 0;
    reste >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// This process's descendants with their command names.
std::vector<std::pair<pid_t, std::string>> descendants(pid_t racine) {
    std::map<pid_t, std::vector<pid_t>> par_parent;
    std::map<pid_t, std::string> noms;
    for (const auto& d : std::filesystem::directory_iterator("/proc")) {
        const auto nom = d.path().filename().string();
        if (nom.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string texte = stat_processus(d.path() / "stat");
        const auto ouvre = texte.find('('), ferme = texte.rfind(')');
        if (ouvre == std::string::npos || ferme == std::string::npos) continue;
        std::istringstream reste(texte.substr(ferme + 1));
        std::string etat;
        pid_t parent = 0;
        reste >> etat >> parent;
        const pid_t pid = std::stoi(nom);
        par_parent[parent].push_back(pid);
        noms[pid] = texte.substr(ouvre + 1, ferme - ouvre - 1);
    }
    std::vector<std::pair<pid_t, std::string>> r;
    std::vector<pid_t> a_voir = par_parent[racine];
    while (!a_voir.empty()) {
        const pid_t p = a_voir.back();
        a_voir.pop_back();
        r.emplace_back(p, noms[p]);
        for (pid_t e : par_parent[p])
            a_voir.push_back(e);
    }
    return r;
}

struct Releve {
    long programme = 0;         // this process and its WebKit processes
    long anonyme = 0;           // their anonymous part
    long moteur = 0;            // the gateway and the engine
    double processeur_web = 0;  // processor time of the web process, in seconds
    std::string detail;
};

Releve relever() {
    Releve r;
    const auto ajouter = [&r](const std::string& nom, std::pair<long, long> k) {
        r.programme += k.first;
        r.anonyme += k.second;
        char texte[96];
        std::snprintf(texte, sizeof texte, "%s%s %.1f (anon %.1f)", r.detail.empty() ? "" : ", ", nom.c_str(),
                      k.first / 1024.0, k.second / 1024.0);
        r.detail += texte;
    };
    ajouter("programme", pss_kio(::getpid()));
    for (const auto& [pid, nom] : descendants(::getpid())) {
        if (nom.rfind("WebKitWebProces", 0) == 0) r.processeur_web = processeur_s(pid);
        if (nom.rfind("WebKit", 0) == 0)
            ajouter(nom, pss_kio(pid));
        else
            r.moteur += pss_kio(pid).first;
    }
    return r;
}

std::vector<int> marques(int argc, char** argv) {
    std::string liste = "100,1000";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--appels") liste = argv[i + 1];
    std::vector<int> r;
    std::istringstream flux(liste);
    for (std::string n; std::getline(flux, n, ',');)
        r.push_back(std::atoi(n.c_str()));
    std::sort(r.begin(), r.end());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program's entry does, before any thread starts.
    tarvenn::commun::regler_allocateur();
    tarvenn::commun::regler_moteur_script();
    const auto reperes = marques(argc, argv);
    if (reperes.empty() || reperes.front() <= 0) {
        std::fprintf(stderr, "--appels : une liste de nombres croissants, par exemple 100,1000\n");
        return 2;
    }
    if (auto absent = sip::programme_absent(
            {tarvenn::moteur::passerelle::moteur_distribution, sip::kamailio, sip::sipp, sip::python})) {
        std::fprintf(stderr, "%s absent\n", absent->c_str());
        return 2;
    }
    tarvenn::fakes::DossierTemporaire dossier;
    const uint16_t port_uas = tarvenn::moteur::test::port_libre();
    auto registrar = sip::Registrar::lancer(dossier.chemin(), port_uas);
    if (!registrar) {
        std::fprintf(stderr, "%s\n", registrar.error().c_str());
        return 1;
    }
    // The answering peer without its ringing pause: each call is answered at once.
    std::ifstream modele(sip::fichier_donnees("uas-answer.xml"));
    std::string scenario((std::istreambuf_iterator<char>(modele)), std::istreambuf_iterator<char>());
    scenario = std::regex_replace(scenario, std::regex(R"(<pause milliseconds="1000"/>)"), "");
    const auto chemin_scenario = dossier.chemin() / "uas-immediat.xml";
    std::ofstream(chemin_scenario) << scenario;
    auto repondeur = sip::lancer_sipp(
        {"-sf", chemin_scenario.string(), "-rtp_echo", "-set", "frag", "SIP/2.0 486 Busy Here"}, port_uas);
    if (!repondeur || !tarvenn::moteur::test::attendre_ecoute_udp(port_uas, 10s)) {
        std::fprintf(stderr, "le répondeur sipp ne démarre pas\n");
        return 1;
    }
    const auto lanceur = sip::lanceur_passerelle(dossier.chemin(), TARVENN_PASSERELLE);
    ::setenv("TARVENN_BARESIP", lanceur.c_str(), 1);

    standard::ApiFactice api;
    api.ajouter("POST /postes/appairage",
                standard::ReponseScriptee(200, R"({"version":1,"cabinet":"Cabinet Test","serveur":")" +
                                                   registrar->adresse() +
                                                   R"(","identifiant":"p-12","motDePasse":"p-12pw",)"
                                                   R"("libelle":"Accueil","transfertsSeulement":null,)"
                                                   R"("chiffrement":null,"annuaire":null,"reseau":null,)"
                                                   R"("dorsaline":null})"));
    // The station thread stays empty (the program reads it again 5 s after each empty answer).
    api.toujours("GET /postes/messages", standard::ReponseScriptee(200, R"({"messages":[],"curseur":"c1"})"));
    const auto ca = dossier.chemin() / "autorites.pem";
    std::filesystem::copy_file(api.fichier_ca(), ca);

    tarvenn::interface::essai::OptionsFenetre options;
    options.identifiant = "re.tarvenn.phone.banc.memoire";
    options.configuration.adresse_appairage = api.base() + "/postes/appairage";
    options.configuration.fichier_ca = ca.string();
    options.extensions_web = TARVENN_EXTENSIONS_BANC;
    tarvenn::interface::essai::FenetreProgramme programme(std::move(options));
    if (auto r = programme.construire(); !r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }

    const std::string numero = "sip:uas1@" + registrar->adresse();
    const std::string depart =
        "window.__bancNumero = '" + numero + "'; window.__bancFin = " + std::to_string(reperes.back()) + ";";
    enum class Etape { montage, inscription, appels, repos } etape = Etape::montage;
    std::size_t repere = 0;
    std::vector<Releve> lectures;  // the readings of the current rest, one every 200 ms
    std::vector<std::pair<int, Releve>> resultats;
    std::string dernier;
    long evenements_pause = 0;  // the snapshots the page had received when the calls paused
    long evenements_vus = 0;    // and at the last reading
    auto debut_pause = std::chrono::steady_clock::now();
    auto dernier_instantane = debut_pause;  // when the count last moved
    const auto debut = std::chrono::steady_clock::now();

    // A full collection of the page's script heap, so that each mark reads what the page keeps rather than
    // where the collector happened to be: without it the page's size swings by tens of MiB between runs.
    std::string tas_page = "{}";  // the page's script heap after the last collection, as the extension tells
    const auto collecter = [&programme, &tas_page] {
        auto* m = programme.app().fenetre("main");
        if (!m) return;
        webkit_web_view_send_message_to_page(
            m->vue(), webkit_user_message_new("banc-collecte", nullptr), nullptr,
            [](GObject* vue, GAsyncResult* r, gpointer destination) {
                WebKitUserMessage* reponse =
                    webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(vue), r, nullptr);
                if (!reponse) return;
                if (GVariant* v = webkit_user_message_get_parameters(reponse))
                    *static_cast<std::string*>(destination) = g_variant_get_string(v, nullptr);
                g_object_unref(reponse);
            },
            &tas_page);
    };

    // The phone API's requests, counted by method and path and then dropped: kept whole, the fake's record
    // would grow this process by some MiB over 1,000 calls and be read as the program's growth.
    std::map<std::string, std::size_t> requetes, requetes_marque;
    std::size_t total_requetes = 0;
    int appels_marque = 0;
    const auto compter = [&] {
        for (const auto& q : api.prendre()) {
            ++requetes[q.methode + " " + q.chemin];
            ++total_requetes;
        }
    };

    const int code = programme.executer(
        script_lecture,
        [&](const Json& j) {
            dernier = j.dump();
            compter();
            if (j["erreur"].is_string()) {
                std::fprintf(stderr, "erreur de la page : %s\n", j["erreur"].get<std::string>().c_str());
                return true;
            }
            switch (etape) {
                case Etape::montage:
                    if (j["monte"] != true) return false;
                    programme.evaluer(
                        "window.__tarvennNatif.invoke('appairer_poste', { code: 'qor-a73b-k9qx' })");
                    etape = Etape::inscription;
                    return false;
                case Etape::inscription:
                    if (j["standard"] != "inscrit") {
                        programme.evaluer(script_etat);
                        return false;
                    }
                    programme.evaluer(depart.c_str());
                    programme.evaluer(script_boucle);
                    etape = Etape::appels;
                    return false;
                case Etape::appels:
                    if (!j["appels"].is_number() || j["appels"].get<int>() < reperes[repere]) return false;
                    programme.evaluer("window.__bancPause = true");
                    lectures.clear();
                    evenements_pause = evenements_vus = j["evenements"].get<long>();
                    debut_pause = dernier_instantane = std::chrono::steady_clock::now();
                    collecter();
                    etape = Etape::repos;
                    return false;
                case Etape::repos: {
                    // Settled: 16 s of rest at least, the last snapshot received 12 s ago or more, and the
                    // last 25 readings (5 s) within 0.5 %. The program hands its allocator's free memory back
                    // 10 s after its last event to the page, and the calls go on sending some after the pause
                    // (an ended call leaves the list, the station's state is read again): a reading taken
                    // before that hand-back counts free memory the program is about to return. At most
                    // 120 s, and then the reading says the rest never came.
                    // A second collection after 5 s takes what the first one's finalisers let go.
                    const auto maintenant = std::chrono::steady_clock::now();
                    if (j["evenements"].get<long>() != evenements_vus) {
                        evenements_vus = j["evenements"].get<long>();
                        dernier_instantane = maintenant;
                    }
                    lectures.push_back(relever());
                    if (lectures.size() == 25) collecter();
                    if (lectures.size() < 80) return false;
                    const auto [bas, haut] = std::minmax_element(
                        lectures.end() - 25, lectures.end(),
                        [](const Releve& a, const Releve& b) { return a.programme < b.programme; });
                    const bool calme = maintenant - dernier_instantane >= 12s;
                    if ((!calme || haut->programme - bas->programme > haut->programme / 200) &&
                        maintenant - debut_pause < 120s)
                        return false;
                    const int n = j["appels"].get<int>();
                    const auto& r = lectures.back();
                    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::steady_clock::now() - debut)
                                       .count();
                    // This process's allocator: what is in use against what it holds (the bench's own
                    // fakes live here too: the phone API's record of requests is counted apart).
                    const auto m = ::mallinfo2();
                    std::printf(
                        "appel %d (%lld s) : programme et WebKit %.1f Mio, anonyme %.1f (%s) ; moteur %.1f "
                        "Mio ; "
                        "malloc : %.1f Mio en usage sur %.1f ; %zu requêtes au standard ; processeur du "
                        "processus web %.1f s\n",
                        n, static_cast<long long>(s), r.programme / 1024.0, r.anonyme / 1024.0,
                        r.detail.c_str(), r.moteur / 1024.0,
                        static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0,
                        static_cast<double>(m.arena + m.hblkhd) / 1048576.0, total_requetes,
                        r.processeur_web);
                    const auto secondes = [](auto d) {
                        return static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::seconds>(d).count());
                    };
                    std::printf(
                        "  repos : %lld s, %ld instantanés reçus par la page pendant le repos, "
                        "le dernier %lld s avant la lecture%s\n",
                        secondes(maintenant - debut_pause), evenements_vus - evenements_pause,
                        secondes(maintenant - dernier_instantane),
                        calme ? "" : " (le programme n'est pas venu au repos)");
                    if (std::getenv("TARVENN_BANC_RENDRE")) {
                        // What a hand-back of the C allocator's free memory would still take: to tell
                        // memory held free inside the heaps from memory in use there.
                        const long avant = pss_kio(::getpid()).second;
                        ::malloc_trim(0);
                        std::printf("  après malloc_trim : anonyme de ce processus %.2f Mio, avant %.2f\n",
                                    pss_kio(::getpid()).second / 1024.0, avant / 1024.0);
                    }
                    {
                        // What the core and the practice link keep, to tell a leftover from the history's
                        // own growth.
                        std::size_t file = 0, corps_file = 0, televersements = 0, accords = 0;
                        {
                            auto lien = tarvenn::dorsaline::lien_dorsaline(*programme.coeur).verrouiller();
                            file = lien->file_evenements.elements.size();
                            for (const auto& x : lien->file_evenements.elements)
                                corps_file += x.corps.size();
                            televersements = lien->televersements.size();
                            accords = lien->accords_enregistrement.size();
                        }
                        auto e = tarvenn::coeur::etat_coeur(*programme.coeur).verrouiller();
                        // The history's lines in the heap: each line, and each text too long to live inside
                        // its string (a lower bound: the allocator's own headers are not counted).
                        std::size_t octets_historique = 0;
                        for (const auto& l : e->historique) {
                            octets_historique += sizeof l;
                            for (const std::string* t :
                                 {&l.id, &l.debut, l.numero ? &*l.numero : nullptr, l.nom ? &*l.nom : nullptr,
                                  l.fiche ? &*l.fiche : nullptr,
                                  l.agence_appelee ? &*l.agence_appelee : nullptr,
                                  l.organisation ? &*l.organisation : nullptr,
                                  l.appel_service ? &*l.appel_service : nullptr})
                                if (t && t->capacity() > 15) octets_historique += t->capacity() + 1;
                        }
                        std::printf(
                            "  cœur : historique %zu (%.0f Kio), appels %zu, file %zu (%zu octets), "
                            "téléversements %zu, accords %zu, noms cherchés %zu, noms en cache %zu\n",
                            e->historique.size(), octets_historique / 1024.0, e->appels.appels.size(), file,
                            corps_file, televersements, accords,
                            programme.coeur->recherches_noms.verrouiller()->size(),
                            programme.coeur->cache_noms.verrouiller()->entrees.size());
                    }
                    {
                        // What the page asked per call since the previous mark.
                        std::string parts;
                        const double appels = n - appels_marque;
                        for (const auto& [cle, nombre] : requetes) {
                            const auto avant = requetes_marque[cle];
                            if (nombre > avant)
                                parts += (parts.empty() ? "" : ", ") + cle + " " +
                                         std::to_string((nombre - avant) / appels).substr(0, 4);
                        }
                        std::printf("  requêtes par appel depuis la marque précédente : %s\n", parts.c_str());
                        std::printf("  page après collection : %s\n", tas_page.c_str());
                        requetes_marque = requetes;
                        appels_marque = n;
                    }
                    {
                        // This process's threads by name: a thread left behind by each call shows here.
                        std::map<std::string, int> fils;
                        for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
                            std::string nom;
                            std::getline(std::ifstream(t.path() / "comm"), nom);
                            ++fils[nom];
                        }
                        std::string parts;
                        int total = 0;
                        for (const auto& [nom, nombre] : fils) {
                            parts += (parts.empty() ? "" : ", ") + nom +
                                     (nombre > 1 ? " ×" + std::to_string(nombre) : "");
                            total += nombre;
                        }
                        std::printf("  fils du programme : %d (%s)\n", total, parts.c_str());
                    }
                    if (const char* d = std::getenv("TARVENN_BANC_SMAPS")) {
                        std::ofstream(std::string(d) + "/ui-" + std::to_string(n))
                            << std::ifstream("/proc/self/smaps").rdbuf();
                        for (const auto& [pid, nom] : descendants(::getpid()))
                            if (nom.rfind("WebKitWebProces", 0) == 0)
                                std::ofstream(std::string(d) + "/web-" + std::to_string(n))
                                    << std::ifstream("/proc/" + std::to_string(pid) + "/smaps").rdbuf();
                    }
                    std::fflush(stdout);
                    resultats.emplace_back(n, r);
                    if (++repere == reperes.size()) return true;
                    programme.evaluer("window.__bancPause = false");
                    etape = Etape::appels;
                    return false;
                }
            }
            return false;
        },
        std::chrono::seconds(3600), "the calls did not reach their last mark in time");
    ::unsetenv("TARVENN_BARESIP");
    if (code != 0 || resultats.size() != reperes.size()) {
        std::fprintf(stderr, "arrêt avant la fin ; dernière lecture : %s\n", dernier.c_str());
        return 1;
    }
    const auto& [n0, r0] = resultats.front();
    const auto& [n1, r1] = resultats.back();
    const auto pour_cent = [](long avant, long apres) {
        return 100.0 * static_cast<double>(apres - avant) / static_cast<double>(avant);
    };
    std::printf("croissance de l'appel %d à l'appel %d : %+.2f %% (partie anonyme : %+.2f %%)\n", n0, n1,
                pour_cent(r0.programme, r1.programme), pour_cent(r0.anonyme, r1.anonyme));
    std::printf("processeur du processus web par appel : %.1f ms\n",
                1000.0 * (r1.processeur_web - r0.processeur_web) / (n1 - n0));
    return 0;
}
