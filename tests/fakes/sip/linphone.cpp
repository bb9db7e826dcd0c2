/*
 * Runs linphonec as a child process with its own home folder, and drives it through a
 * pseudo-terminal: commands are written to the master end, and answers are read back from the file
 * that receives its console. `lancer` writes the configuration, starts the process and returns the
 * agent only once the console reports its registration. The object owns the process and the master
 * end; a `terminal_` of -1, after a move or `tuer`, tells the destructor that there is nothing
 * left to quit.
 */
#include "fakes/sip/linphone.h"

#include <fcntl.h>
#include <signal.h>
#include <pty.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <utility>

#include "fakes/attente.h"
#include "moteur/outils_moteur.h"

namespace tarvenn::fakes::sip {

std::expected<Linphone, std::string> Linphone::lancer(const std::filesystem::path& dossier,
                                                      const std::string& utilisateur,
                                                      const std::string& registrar) {
    const auto racine = dossier / utilisateur;
    const auto maison = racine / "maison";
    // Its message store lives under the home folder, which must exist for the agent to start.
    std::filesystem::create_directories(maison / ".local/share/linphone");
    const uint16_t port = moteur::test::port_libre(true);
    const uint16_t port_audio = moteur::test::port_libre(true);
    if (port == 0 || port_audio == 0) return std::unexpected(std::string("pas de port libre pour linphone"));
    const auto configuration = racine / "linphonerc";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the agent reads it.
    std::ofstream(configuration) << "[sip]\nsip_port=" << port
                                 << "\nsip_tcp_port=-1\nsip_tls_port=-1\ndefault_proxy=0\n"
                                    "[proxy_0]\nreg_proxy=<sip:"
                                 << registrar << ">\nreg_identity=sip:" << utilisateur << "@" << registrar
                                 << "\nreg_expires=600\nreg_sendregister=1\n"
                                    "[auth_info_0]\nusername="
                                 << utilisateur << "\npasswd=" << utilisateur
                                 << "pw\n[misc]\nuuid=0\n[sound]\nechocancellation=0\n[rtp]\naudio_rtp_port=" << port_audio
                                 << "\n";
    int maitre = -1, esclave = -1;
    if (::openpty(&maitre, &esclave, nullptr, nullptr, nullptr) != 0)
        return std::unexpected(std::string("pas de terminal pour linphone"));
    ::fcntl(maitre, F_SETFD, FD_CLOEXEC);
    ::fcntl(esclave, F_SETFD, FD_CLOEXEC);
    const auto sortie = racine / "console.txt";
    essai::Lancement l{{linphonec, "-c", configuration.string(), "-a", "-d", "4", "-l",
                        (racine / "journal.txt").string()},
                       {"HOME=" + maison.string()}};
    // The agent reads its commands from the slave end; this process closes its own copy after the
    // start and keeps the master.
    l.entree_fd = esclave;
    l.sortie = sortie.string();
    l.erreur = (racine / "erreurs.txt").string();
    essai::Fils fils(essai::demarrer(l));
    ::close(esclave);
    // No `Linphone` owns the master end yet, so it is closed by hand on this path.
    if (fils.pid() <= 0) {
        ::close(maitre);
        return std::unexpected(std::string("linphonec ne démarre pas"));
    }
    Linphone agent(std::move(fils), maitre, sortie, port_audio);
    agent.commande("soundcard use files");
    // The command is sent again at each attempt because the console tells its state only when
    // asked: up to 500 ms an attempt, 20 s in all.
    const bool inscrit = essai::attendre_que(
        [&] {
            agent.commande("status register");
            return agent.attendre_sortie("registered, identity=", 0, std::chrono::milliseconds(500));
        },
        std::chrono::seconds(20));
    if (!inscrit) return std::unexpected("linphone " + utilisateur + " non inscrit");
    return agent;
}

Linphone::Linphone(Linphone&& autre) noexcept
    : fils_(std::move(autre.fils_)),
      terminal_(std::exchange(autre.terminal_, -1)),
      sortie_(std::move(autre.sortie_)),
      port_audio_(autre.port_audio_) {}

Linphone::~Linphone() {
    if (terminal_ < 0) return;
    // The agent is asked to quit before its process is stopped, and the terminal stays open until
    // that is over.
    commande("quit");
    fils_.arreter();
    ::close(terminal_);
}

void Linphone::tuer() {
    fils_.tuer();
    if (terminal_ >= 0) ::close(terminal_);
    terminal_ = -1;
}

void Linphone::figer(bool fige) {
    // The check matters because a pid of 0 or -1 would make kill signal a whole group of
    // processes.
    if (fils_.pid() > 0) ::kill(fils_.pid(), fige ? SIGSTOP : SIGCONT);
}

void Linphone::commande(const std::string& texte) {
    const auto ligne = texte + "\n";
    (void)!::write(terminal_, ligne.data(), ligne.size());
}

// A file that cannot be opened reads as empty, so a wait on the output simply goes on.
std::string Linphone::sortie() const {
    std::ifstream f(sortie_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// To match only new output, take `sortie().size()` before the command and pass it as `depuis`.
bool Linphone::attendre_sortie(const std::string& texte, std::size_t depuis, std::chrono::milliseconds limite) {
    return essai::attendre_que(
        [&] {
            const auto tout = sortie();
            return tout.size() > depuis && tout.find(texte, depuis) != std::string::npos;
        },
        limite);
}

}  // namespace tarvenn::fakes::sip
