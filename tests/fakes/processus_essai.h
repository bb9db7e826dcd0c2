// Child processes of the tests (the program's executables, a private bus, mock services, a sound server,
// command-line tools): started with extra environment and redirected streams, each in a process group of its
// own, and stopped by their own id. A keeper process ends the groups and removes the folders the test did not
// end itself when the test process ends, however it ends (an abort on a deadline, a kill).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/attente.h"

extern char** environ;

namespace tarvenn::essai {

// The first executable of that name in the usual system folders, or none.
inline std::optional<std::string> programme(const std::string& nom) {
    for (const char* dossier : {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin"}) {
        const std::string chemin = std::string(dossier) + "/" + nom;
        if (::access(chemin.c_str(), X_OK) == 0) return chemin;
    }
    return std::nullopt;
}

// The current environment with "NAME=value" entries added or replacing the same names; "NAME=" alone
// removes NAME.
inline std::vector<std::string> environnement(const std::vector<std::string>& ajouts) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool remplace = false;
        for (const auto& a : ajouts)
            if (v.substr(0, v.find('=') + 1) == a.substr(0, a.find('=') + 1)) remplace = true;
        if (!remplace) env.push_back(v);
    }
    for (const auto& a : ajouts)
        if (!a.empty() && a.back() != '=') env.push_back(a);
    return env;
}

struct Lancement {
    Lancement(std::vector<std::string> args, std::vector<std::string> env = {})
        : arguments(std::move(args)), environnement(std::move(env)) {}
    std::vector<std::string> arguments;      // program path first
    std::vector<std::string> environnement;  // as `environnement()` takes them
    std::string entree = "/dev/null";
    int entree_fd = -1;                // when given, standard input comes from there instead of `entree`
    std::string sortie = "/dev/null";  // truncated
    int sortie_fd = -1;                // when given, standard output goes there instead of `sortie`
    std::string erreur = "/dev/null";  // empty: standard error closed
    bool erreur_a_la_suite = false;    // appends to `erreur` instead of truncating it
    bool groupe = true;                // in a process group of its own (that the test's `Fils` ends whole)
};

// Starts the process; -1 when it could not start.
inline pid_t demarrer(const Lancement& l) {
    auto env = environnement(l.environnement);
    auto args = l.arguments;
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (l.entree_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, l.entree_fd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, l.entree.c_str(), O_RDONLY, 0);
    if (l.sortie_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, l.sortie_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, l.sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (l.erreur.empty())
        posix_spawn_file_actions_addclose(&actions, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, l.erreur.c_str(),
                                         O_WRONLY | O_CREAT | (l.erreur_a_la_suite ? O_APPEND : O_TRUNC),
                                         0600);
    posix_spawnattr_t attributs;
    posix_spawnattr_init(&attributs);
    if (l.groupe) {
        posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributs, 0);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributs, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributs);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts `arguments` (full program path first). Standard output goes to `sortie_fd` when given (else
// /dev/null), standard error is appended to `erreur`. Returns -1 when it could not start.
inline pid_t lancer(const std::vector<std::string>& arguments, const std::vector<std::string>& ajouts = {},
                    int sortie_fd = -1, const std::string& erreur = "/dev/null") {
    Lancement l{arguments, ajouts};
    l.sortie_fd = sortie_fd;
    l.erreur = erreur;
    l.erreur_a_la_suite = true;
    return demarrer(l);
}

// Exit status, or 128 + signal number; -1 when the process cannot be waited for.
inline int attendre(pid_t pid) {
    int statut = 0;
    if (pid <= 0 || waitpid(pid, &statut, 0) != pid) return -1;
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
}

inline int executer(const Lancement& l) {
    return attendre(demarrer(l));
}

// Runs a command to its end and returns its standard output, or none when it failed.
inline std::optional<std::string> sortie_de(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& ajouts = {}) {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = lancer(arguments, ajouts, tube[1]);
    ::close(tube[1]);
    std::string sortie;
    char tampon[4096];
    ssize_t n;
    while ((n = ::read(tube[0], tampon, sizeof tampon)) > 0)
        sortie.append(tampon, static_cast<std::size_t>(n));
    ::close(tube[0]);
    if (pid < 0) return std::nullopt;
    int statut = 0;
    if (::waitpid(pid, &statut, 0) != pid || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0)
        return std::nullopt;
    return sortie;
}

inline std::string charger_fichier(const std::string& chemin) {
    std::ifstream f(chemin);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A fresh folder under /tmp.
inline std::string dossier_temporaire() {
    char modele[] = "/tmp/tarvenn-essai-XXXXXX";
    const char* d = mkdtemp(modele);
    return d ? d : "/tmp";
}

// The keeper of this test process: a small process of its own (awk on the other end of a socket) told which
// process groups and folders the test holds. When the test process ends without ending them (its socket
// closes, whatever killed it), it kills those groups and removes those folders. Each message is one line, one
// send (atomic between the test's threads).
class Gardien {
  public:
    static void suivre_groupe(pid_t groupe) { envoyer("g " + std::to_string(groupe)); }
    static void oublier_groupe(pid_t groupe) { envoyer("-g " + std::to_string(groupe)); }
    // `dossier`: a path the test made (mkdtemp), without quotes.
    static void suivre_dossier(const std::string& dossier) { envoyer("d " + dossier); }
    static void oublier_dossier(const std::string& dossier) { envoyer("-d " + dossier); }

  private:
    static void envoyer(const std::string& ligne) {
        const int fd = canal();
        if (fd < 0) return;
        const std::string message = ligne + "\n";
        (void)!::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    }
    // The test's end of the socket, the keeper started at the first call; -1 when it could not start.
    static int canal() {
        static const int fd = [] {
            int paire[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paire) != 0) return -1;
            static const char* programme =
                "$1==\"g\"{g[$2]=1} $1==\"-g\"{delete g[$2]} "
                "$1==\"d\"{d[substr($0,3)]=1} $1==\"-d\"{delete d[substr($0,4)]} "
                "END{for(k in g) system(\"kill -9 -\" k \" 2>/dev/null\"); "
                "for(k in d) system(\"rm -rf -- '\" k \"'\")}";
            // Its own group: what ends the test's group leaves it to do its work.
            Lancement l{{"/usr/bin/awk", programme}};
            l.entree_fd = paire[1];
            const bool lance = demarrer(l) > 0;
            ::close(paire[1]);
            if (!lance) {
                ::close(paire[0]);
                return -1;
            }
            return paire[0];
        }();
        return fd;
    }
};

// A child process stopped (TERM, then KILL) and reaped when the object goes; a child that leads a process
// group of its own is stopped with its group (the workers it started), and left to the keeper meanwhile.
class Fils {
  public:
    Fils() = default;
    explicit Fils(pid_t pid) : pid_(pid) {
        if (pid_ > 0 && ::getpgid(pid_) == pid_) {
            groupe_ = true;
            Gardien::suivre_groupe(pid_);
        }
    }
    Fils(Fils&& autre) noexcept : pid_(autre.pid_), groupe_(autre.groupe_) { autre.pid_ = -1; }
    Fils& operator=(Fils&& autre) noexcept {
        arreter();
        pid_ = autre.pid_;
        groupe_ = autre.groupe_;
        autre.pid_ = -1;
        return *this;
    }
    ~Fils() { arreter(); }

    pid_t pid() const { return pid_; }
    bool vivant() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    // Whether it has ended: an ended one is reaped and forgotten.
    bool fini() {
        if (pid_ <= 0) return true;
        if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
        fin();
        return true;
    }

    // Kills it at once (SIGKILL: nothing of its own runs any more) and reaps it.
    void tuer() {
        if (pid_ <= 0) return;
        signaler(SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        fin();
    }

    // Kills it alone, as a crash does (SIGKILL), and reaps it: the workers it started go on as they would,
    // their group left to the keeper.
    void tuer_seul() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        groupe_ = false;
    }

    void arreter() {
        if (pid_ <= 0) return;
        signaler(SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                // Its workers follow it; those that do not are killed with the group.
                if (groupe_) ::kill(-pid_, SIGKILL);
                fin();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        signaler(SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        fin();
    }

  private:
    void signaler(int signal) const { ::kill(groupe_ ? -pid_ : pid_, signal); }
    void fin() {
        if (groupe_) Gardien::oublier_groupe(pid_);
        pid_ = -1;
        groupe_ = false;
    }

    pid_t pid_ = -1;
    bool groupe_ = false;
};

// A fresh private folder (0700) under /tmp, removed with its content when the object goes.
class DossierPrive {
  public:
    DossierPrive() {
        char modele[] = "/tmp/tarvenn-natif-XXXXXX";
        const char* d = ::mkdtemp(modele);
        if (d != nullptr) {
            chemin_ = d;
            Gardien::suivre_dossier(chemin_.string());
        }
    }
    ~DossierPrive() {
        std::error_code e;
        if (chemin_.empty()) return;
        std::filesystem::remove_all(chemin_, e);
        Gardien::oublier_dossier(chemin_.string());
    }
    DossierPrive(const DossierPrive&) = delete;
    DossierPrive& operator=(const DossierPrive&) = delete;
    const std::filesystem::path& chemin() const { return chemin_; }

  private:
    std::filesystem::path chemin_;
};

}  // namespace tarvenn::essai
