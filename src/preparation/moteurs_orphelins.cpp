// Finding and stopping orphan engines.
#include "preparation/moteurs_orphelins.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <thread>

#include "commun/texte.h"

namespace tarvenn::preparation {
namespace {

// Length in bytes of the White_Space character at `pos`, or 0.
std::size_t espace_a(std::string_view texte, std::size_t pos) {
    // `fin` starts as a copy of `pos` and is moved past the character read, so the difference is
    // its byte length: 1 for an ASCII space, 3 for U+3000. Text that does not decode counts as no
    // space.
    std::size_t fin = pos;
    auto c = commun::lire_scalaire(texte, fin);
    return c && commun::est_espace_blanc(*c) ? fin - pos : 0;
}

std::size_t sauter_espaces(std::string_view texte, std::size_t pos) {
    while (pos < texte.size()) {
        auto n = espace_a(texte, pos);
        if (n == 0) break;
        pos += n;
    }
    return pos;
}

std::size_t jusqu_a_espace(std::string_view texte, std::size_t pos) {
    // Advances by whole characters, so the space test does not start inside a multi-byte one. The
    // space that ends the field stays outside it.
    while (pos < texte.size() && espace_a(texte, pos) == 0) {
        std::size_t suivant = pos;
        (void)commun::lire_scalaire(texte, suivant);
        pos = suivant;
    }
    return pos;
}

using Monotone = std::chrono::steady_clock;  // CLOCK_MONOTONIC

// Polls the process list every 50 ms and looks once more after the deadline, so that an engine
// that ended during the last sleep still counts as gone. Each poll rereads /proc.
bool attendre_fin(const std::filesystem::path& dossier, Monotone::duration limite) {
    const auto fin = Monotone::now() + limite;
    while (Monotone::now() < fin) {
        if (lister_moteurs_orphelins(dossier).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lister_moteurs_orphelins(dossier).empty();
}

}  // namespace

std::optional<std::uint32_t> analyser_ligne_ps(std::uint32_t pid_propre, std::string_view dossier_moteur,
                                               std::string_view ligne) {
    // For ` 4242 /opt/baresip -f /d/moteur` and the folder `/d/moteur`, the field is `4242`, the
    // rest is the command, and 4242 is returned unless it equals `pid_propre`.
    std::size_t debut = sauter_espaces(ligne, 0);
    std::size_t fin_pid = jusqu_a_espace(ligne, debut);
    std::string_view champ = ligne.substr(debut, fin_pid - debut);
    // std::from_chars takes no plus sign, so one is dropped here. It must then consume the whole
    // field: `42a` is refused, and so is 4294967296, which overflows 32 bits.
    if (!champ.empty() && champ.front() == '+') champ.remove_prefix(1);
    if (champ.empty()) return std::nullopt;
    std::uint32_t pid = 0;
    auto [p, ec] = std::from_chars(champ.data(), champ.data() + champ.size(), pid);
    if (ec != std::errc() || p != champ.data() + champ.size()) return std::nullopt;
    if (pid == pid_propre) return std::nullopt;

    std::string_view commande = commun::rogner(ligne.substr(fin_pid));
    const std::string motif = std::string(" -f ") + std::string(dossier_moteur);
    for (std::size_t pos = commande.find(motif); pos != std::string_view::npos;
         pos = commande.find(motif, pos + 1)) {
        const std::size_t apres = pos + motif.size();
        // A longer path with the same beginning is another folder: for `/d/moteur`, ` -f
        // /d/moteur2` is passed over and the search goes on one byte further, since a later ` -f `
        // may still match.
        if (apres != commande.size() && espace_a(commande, apres) == 0) continue;
        std::string_view programme = commande.substr(0, pos);
        if (auto barre = programme.find_last_of("/\\"); barre != std::string_view::npos)
            programme.remove_prefix(barre + 1);
        // Only the text after the last separator before ` -f ` is searched: `/opt/baresip/outil`
        // gives `outil`, which is no engine.
        if (programme.find("baresip") != std::string_view::npos) return pid;
    }
    return std::nullopt;
}

std::vector<std::uint32_t> lister_moteurs_orphelins(const std::filesystem::path& dossier_moteur) {
    // The process list read from /proc directly: no child process on the start-up path. Each process's
    // arguments (NUL-separated in cmdline) are joined by spaces into the line `ps -o pid= -o command=`
    // would print; processes without arguments (kernel threads, zombies) and those gone meanwhile are
    // skipped.
    std::vector<std::uint32_t> pids;
    // The folder and the arguments go through the same UTF-8 replacement, so a path with invalid
    // bytes has one form on both sides of the comparison.
    const std::string dossier = commun::utf8_avec_remplacement(dossier_moteur.string());
    const auto propre = static_cast<std::uint32_t>(::getpid());
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return pids;
    std::string ligne;
    char tampon[4096];
    while (const dirent* entree = ::readdir(proc)) {
        const std::string_view nom = entree->d_name;
        if (nom.empty() || nom.find_first_not_of("0123456789") != std::string_view::npos) continue;
        const std::string chemin = "/proc/" + std::string(nom) + "/cmdline";
        const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string arguments;
        for (;;) {
            const ssize_t lus = ::read(fd, tampon, sizeof tampon);
            if (lus < 0 && errno == EINTR) continue;
            if (lus <= 0) break;
            arguments.append(tampon, static_cast<std::size_t>(lus));
        }
        ::close(fd);
        while (!arguments.empty() && arguments.back() == '\0')
            arguments.pop_back();
        if (arguments.empty()) continue;
        std::replace(arguments.begin(), arguments.end(), '\0', ' ');
        ligne.assign(nom);
        ligne += ' ';
        ligne += commun::utf8_avec_remplacement(arguments);
        if (auto pid = analyser_ligne_ps(propre, dossier, ligne)) pids.push_back(*pid);
    }
    ::closedir(proc);
    return pids;
}

void envoyer_signal(std::uint32_t pid, bool kill) {
    // kill() reads such values differently: 0 means the caller's own process group, and an
    // identifier too large for pid_t would turn negative and address a group or every process.
    if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return;
    (void)::kill(static_cast<pid_t>(pid), kill ? SIGKILL : SIGTERM);
}

std::size_t nettoyer_moteurs_orphelins(const std::filesystem::path& dossier_moteur, std::uint64_t grace_s) {
    const auto trouves = lister_moteurs_orphelins(dossier_moteur);
    if (trouves.empty()) return 0;
    for (auto pid : trouves)
        envoyer_signal(pid, false);
    const auto grace = std::chrono::seconds(grace_s) + std::chrono::milliseconds(500);
    if (!attendre_fin(dossier_moteur, grace)) {
        // Listed afresh, so that KILL goes only to engines still found, not to identifiers whose
        // process ended during the grace time.
        for (auto pid : lister_moteurs_orphelins(dossier_moteur))
            envoyer_signal(pid, true);
        attendre_fin(dossier_moteur, std::chrono::seconds(1));
    }
    return trouves.size();
}

}  // namespace tarvenn::preparation
