/*
 * Starts a child process with fork and exec, then follows it through its pid until it is reaped. A
 * pipe that closes on exec carries a launch failure back: the parent reads either an errno value
 * or an end of file. Afterwards the pid, the kill flag and the wait status decide together what
 * each method may still do, and a pid of -1 marks a handle that owns nothing.
 */
#include "moteur/processus_moteur.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "commun/erreur_systeme.h"

namespace tarvenn::moteur {

namespace {

std::string erreur_systeme(int code) {
    return commun::texte_erreur_systeme(code);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void executer_enfant(pid_t parent, int signal_parent, int nul, int sortie, int tube,
                                  const char* chemin, char* const* argv) {
    // The request comes before the check: a parent that died earlier sends no signal, but
    // getppid() then differs from the pid noted before the fork.
    if (prctl(PR_SET_PDEATHSIG, signal_parent) != 0 || getppid() != parent) _exit(127);
    // A blocked signal mask and an ignored SIGPIPE would both survive exec, so the new program
    // would inherit them.
    sigset_t aucun;
    sigemptyset(&aucun);
    sigprocmask(SIG_SETMASK, &aucun, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // Copies made by dup2 lose the close-on-exec flag, which is how the new standard streams
    // outlive exec.
    if (dup2(nul, 0) < 0 || dup2(sortie >= 0 ? sortie : nul, 1) < 0 || dup2(nul, 2) < 0) {
        int e = errno;
        (void)!write(tube, &e, sizeof e);
        _exit(127);
    }
    // Every other descriptor closes at exec; the error pipe too, which tells the parent that exec worked.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    execv(chemin, argv);
    int e = errno;
    (void)!write(tube, &e, sizeof e);
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
}

}  // namespace

std::expected<ProcessusMoteur, std::string> ProcessusMoteur::lancer(const std::filesystem::path& executable,
                                                                    const std::vector<std::string>& arguments,
                                                                    int sortie, int signal_parent) {
    std::string chemin = executable.string();
    std::vector<std::string> textes;
    textes.push_back(chemin);
    textes.insert(textes.end(), arguments.begin(), arguments.end());
    // Pointers are taken once `textes` is complete, since a later reallocation could move the
    // strings. All of it is built before the fork, because allocating in the child is not
    // async-signal-safe.
    std::vector<char*> argv;
    for (auto& t : textes)
        argv.push_back(t.data());
    argv.push_back(nullptr);

    int nul = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nul < 0) return std::unexpected(erreur_systeme(errno));
    int tube[2];
    if (pipe2(tube, O_CLOEXEC) != 0) {
        int e = errno;
        close(nul);
        return std::unexpected(erreur_systeme(e));
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) executer_enfant(parent, signal_parent, nul, sortie, tube[1], chemin.c_str(), argv.data());
    // Saved at once, as the close calls below may overwrite errno.
    int erreur_fork = errno;
    close(nul);
    // While the parent kept this end open, the read below would never see the end of file.
    close(tube[1]);
    if (pid < 0) {
        close(tube[0]);
        return std::unexpected(erreur_systeme(erreur_fork));
    }
    int erreur_enfant = 0;
    ssize_t lu;
    do {
        lu = read(tube[0], &erreur_enfant, sizeof erreur_enfant);
    } while (lu < 0 && errno == EINTR);
    close(tube[0]);
    // A whole int means the child reported a failure and is exiting; it is reaped here because no
    // handle will own it.
    if (lu == static_cast<ssize_t>(sizeof erreur_enfant)) {
        int statut = 0;
        while (waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(erreur_systeme(erreur_enfant));
    }
    return ProcessusMoteur(pid);
}

// The source keeps no pid, so its destructor neither kills nor waits for the process that has
// moved.
ProcessusMoteur::ProcessusMoteur(ProcessusMoteur&& autre) noexcept
    : pid_(std::exchange(autre.pid_, -1)), tue_(autre.tue_), statut_(autre.statut_) {}

ProcessusMoteur& ProcessusMoteur::operator=(ProcessusMoteur&& autre) noexcept {
    if (this != &autre) {
        // The process held so far is killed and reaped first, or its pid would be lost.
        recolter();
        pid_ = std::exchange(autre.pid_, -1);
        tue_ = autre.tue_;
        statut_ = autre.statut_;
    }
    return *this;
}

ProcessusMoteur::~ProcessusMoteur() {
    recolter();
}

void ProcessusMoteur::recolter() {
    if (pid_ < 0 || statut_) return;
    if (a_termine() == std::optional<bool>(true)) return;
    // Does nothing if the kill was already sent, but the wait below is still needed to reap the
    // process.
    tuer();
    int statut = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &statut, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) statut_ = statut;
}

std::optional<bool> ProcessusMoteur::a_termine() {
    if (pid_ < 0) return std::nullopt;
    if (statut_) return true;
    int statut = 0;
    pid_t r = waitpid(pid_, &statut, WNOHANG);
    if (r == 0) return false;
    if (r == pid_) {
        statut_ = statut;
        return true;
    }
    // An interrupted query proves nothing, so the process counts as running and the caller can ask
    // again.
    if (errno == EINTR) return false;
    return std::nullopt;
}

bool ProcessusMoteur::tuer() {
    // Once reaped, the pid may be given to another process, so a known status forbids the signal.
    if (pid_ < 0 || tue_ || statut_) return false;
    tue_ = true;
    return kill(pid_, SIGKILL) == 0;
}

std::expected<ProcessusMoteur, std::string> lancer_moteur(const std::filesystem::path& executable,
                                                          const std::filesystem::path& dossier) {
    // Told to stop rather than killed when the program dies: it then ends its calls on the wire itself.
    return ProcessusMoteur::lancer(executable, {"-f", dossier.string()}, -1, SIGTERM);
}

}  // namespace tarvenn::moteur
