// Starting the program's executables from a test: arguments, extra environment, standard streams to files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace tarvenn::essai {

struct Lancement {
    Lancement(std::vector<std::string> args, std::vector<std::string> env = {})
        : arguments(std::move(args)), environnement(std::move(env)) {}
    std::vector<std::string> arguments;      // program path first
    std::vector<std::string> environnement;  // "NOM=valeur" added; "NOM=" alone removes NOM
    std::string entree = "/dev/null";
    std::string sortie = "/dev/null";
    std::string erreur = "/dev/null";  // empty: standard error closed
};

// Starts the program without waiting and returns its pid; the caller then collects it with
// attendre.
inline pid_t demarrer(const Lancement& l) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        bool remplace = false;
        // Names are compared up to and including the equals sign, so PATH=/bin matches PATH= but
        // not PATHS=.
        for (const auto& n : l.environnement)
            if (v.substr(0, v.find('=') + 1) == n.substr(0, n.find('=') + 1)) remplace = true;
        if (!remplace) env.push_back(v);
    }
    // An entry must not be empty, since back() needs a character.
    for (const auto& n : l.environnement)
        if (n.back() != '=') env.push_back(n);
    std::vector<char*> argv, envp;
    // The argument array needs writable char pointers, so the strings are copied. The pointers
    // lead into args and env, which must neither change nor go away before the spawn.
    auto args = l.arguments;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, l.entree.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, l.sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (l.erreur.empty())
        posix_spawn_file_actions_addclose(&actions, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, l.erreur.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // The path in argv[0] is used as given, without a search through PATH.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Exit status, or 128 + signal number.
inline int attendre(pid_t pid) {
    int statut = 0;
    if (waitpid(pid, &statut, 0) != pid) return -1;
    // The exit status only has meaning after a normal exit, hence the test first; a child killed
    // by signal 9 gives 137.
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
}

// Blocks until the program ends, so its output files are complete when this returns.
inline int executer(const Lancement& l) {
    return attendre(demarrer(l));
}

// A file that cannot be opened reads as an empty string.
inline std::string lire_fichier(const std::string& chemin) {
    std::ifstream f(chemin);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string dossier_temporaire() {
    // A writable array, because mkdtemp replaces the six X in place.
    char modele[] = "/tmp/tarvenn-essai-XXXXXX";
    const char* d = mkdtemp(modele);
    return d ? d : "/tmp";
}

}  // namespace tarvenn::essai
