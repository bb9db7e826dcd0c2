// Child processes of the tests (a private bus, a mock service, a sound server, its command-line tools):
// started with extra environment, read through a pipe, and always stopped by their own process id.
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
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// The current environment with "NAME=value" entries added or replacing the same names.
inline std::vector<std::string> environnement(const std::vector<std::string>& ajouts) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        bool remplace = false;
        for (const auto& a : ajouts)
            if (v.substr(0, v.find('=') + 1) == a.substr(0, a.find('=') + 1)) remplace = true;
        if (!remplace) env.push_back(v);
    }
    env.insert(env.end(), ajouts.begin(), ajouts.end());
    return env;
}

// Starts `arguments` (full program path first). Standard output goes to `sortie_fd` when given (else
// /dev/null), standard error to `erreur` (a file path, else /dev/null). Returns -1 when it could not start.
inline pid_t lancer(const std::vector<std::string>& arguments, const std::vector<std::string>& ajouts = {},
                    int sortie_fd = -1, const std::string& erreur = "/dev/null") {
    auto env = environnement(ajouts);
    auto args = arguments;
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (sortie_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, sortie_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, erreur.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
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

// Checks `pret` every 50 ms until it holds or `limite` passes.
inline bool attendre_que(const std::function<bool()>& pret,
                         std::chrono::milliseconds limite = std::chrono::seconds(15)) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        if (pret()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pret();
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
