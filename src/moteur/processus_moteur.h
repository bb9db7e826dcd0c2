// The engine's child process: started with discarded standard streams and signalled when its parent ends,
// asked whether it has ended without blocking, killed with SIGKILL at most once, and reaped.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvenn::moteur {

class ProcessusMoteur {
  public:
    // Starts `executable` with `arguments`. The child gets `signal_parent` when the thread that started it
    // ends (start it from a thread that lives as long as the program's use of the engine): killed, unless
    // another signal is named. The error text names the system error. With `sortie`, the child's standard
    // output goes to that descriptor (kept open by the caller).
    static std::expected<ProcessusMoteur, std::string> lancer(const std::filesystem::path& executable,
                                                              const std::vector<std::string>& arguments,
                                                              int sortie = -1, int signal_parent = SIGKILL);

    ProcessusMoteur(ProcessusMoteur&& autre) noexcept;
    ProcessusMoteur& operator=(ProcessusMoteur&& autre) noexcept;
    ProcessusMoteur(const ProcessusMoteur&) = delete;
    ProcessusMoteur& operator=(const ProcessusMoteur&) = delete;
    // Dropping a handle whose process still runs kills it (unless already killed) and reaps it.
    ~ProcessusMoteur();

    pid_t pid() const { return pid_; }

    // True once the process has ended (it is reaped then); none when the question fails.
    std::optional<bool> a_termine();

    // Sends SIGKILL, once for the life of the handle and never to a reaped process. False when nothing was
    // sent.
    bool tuer();

    // Kills the process unless it ended or was killed already, and waits for it to be reaped (blocking).
    void recolter();

    // The wait status once reaped.
    std::optional<int> statut() const { return statut_; }

  private:
    explicit ProcessusMoteur(pid_t pid) : pid_(pid) {}

    pid_t pid_ = -1;
    bool tue_ = false;
    std::optional<int> statut_;
};

// Starts the engine on its configuration folder: `executable -f dossier`. When the program dies, the engine
// is sent SIGTERM: it hangs its calls up and quits by itself.
std::expected<ProcessusMoteur, std::string> lancer_moteur(const std::filesystem::path& executable,
                                                          const std::filesystem::path& dossier);

}  // namespace tarvenn::moteur
