// Child processes of the tests (the program's executables, a private bus, mock services, a sound server,
// command-line tools): started with extra environment and redirected streams, and stopped by their own id.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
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

// A child process stopped (TERM, then KILL) and reaped when the object goes.
class Fils {
  public:
    Fils() = default;
    explicit Fils(pid_t pid) : pid_(pid) {}
    Fils(Fils&& autre) noexcept : pid_(autre.pid_) { autre.pid_ = -1; }
    Fils& operator=(Fils&& autre) noexcept {
        arreter();
        pid_ = autre.pid_;
        autre.pid_ = -1;
        return *this;
    }
    ~Fils() { arreter(); }

    pid_t pid() const { return pid_; }
    bool vivant() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    // Kills it at once (SIGKILL: nothing of its own runs any more) and reaps it.
    void tuer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    void arreter() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// A fresh private folder (0700) under /tmp, removed with its content when the object goes.
class DossierPrive {
  public:
    DossierPrive() {
        char modele[] = "/tmp/tarvenn-natif-XXXXXX";
        const char* d = ::mkdtemp(modele);
        if (d != nullptr) chemin_ = d;
    }
    ~DossierPrive() {
        std::error_code e;
        if (!chemin_.empty()) std::filesystem::remove_all(chemin_, e);
    }
    DossierPrive(const DossierPrive&) = delete;
    DossierPrive& operator=(const DossierPrive&) = delete;
    const std::filesystem::path& chemin() const { return chemin_; }

  private:
    std::filesystem::path chemin_;
};

}  // namespace tarvenn::essai
