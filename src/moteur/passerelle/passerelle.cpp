#include "moteur/passerelle/passerelle.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <fmt/format.h>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/signal_set.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <chrono>
#include <thread>

#include "commun/erreur_systeme.h"
#include "moteur/configuration_moteur.h"
#include "moteur/passerelle/conference_passerelle.h"
#include "moteur/passerelle/configuration_passerelle.h"
#include "moteur/passerelle/journal_passerelle.h"
#include "moteur/passerelle/regles_moteur10.h"
#include "moteur/passerelle/relais.h"
#include "moteur/processus_moteur.h"

namespace tarvenn::moteur::passerelle {

namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// The engine's control port listens once it is ready: many seconds on a loaded machine. The gateway waits
// while the engine lives, up to this bound, which stays below the program's own wait for the gateway.
constexpr auto limite_connexion_moteur = 75s;
constexpr auto pause_connexion = 100ms;
const char* const usage = "usage : tarvenn-moteur -f <dossier> [--moteur <exécutable>]";

// A port free on 127.0.0.1 when asked (it is released before the engine binds it).
std::expected<uint16_t, std::string> port_libre() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return std::unexpected(std::string("aucun port de contrôle libre"));
    int un = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof adresse;
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0 &&
              getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &taille) == 0;
    close(s);
    if (!ok) return std::unexpected(std::string("aucun port de contrôle libre"));
    return ntohs(adresse.sin_port);
}

// The engine's control port, tried like the program tries ours; none when the engine ended or stays silent.
std::optional<tcp::socket> connecter_moteur(asio::io_context& contexte, uint16_t port,
                                            ProcessusMoteur& processus) {
    const auto fin = std::chrono::steady_clock::now() + limite_connexion_moteur;
    while (std::chrono::steady_clock::now() < fin) {
        if (processus.a_termine() == std::optional<bool>(true)) return std::nullopt;
        tcp::socket flux(contexte);
        std::error_code erreur;
        flux.connect({asio::ip::make_address_v4("127.0.0.1"), port}, erreur);
        if (!erreur) {
            flux.set_option(tcp::no_delay(true), erreur);
            return flux;
        }
        std::this_thread::sleep_for(pause_connexion);
    }
    return std::nullopt;
}

// The engine's SIP trace on its standard output, read as it comes and, on demand, up to what it has written.
class LecteurTrace {
  public:
    LecteurTrace(asio::io_context& contexte, int descripteur) : flux_(contexte, descripteur) {
        std::error_code ignore;
        flux_.non_blocking(true, ignore);
    }

    std::shared_ptr<TraceSip> trace() const { return trace_; }
    std::shared_ptr<execution::SignalReveil> lue() const { return lue_; }

    asio::awaitable<void> lire() {
        std::array<char, 16384> zone;
        while (true) {
            std::error_code erreur;
            auto n = co_await flux_.async_read_some(asio::buffer(zone),
                                                    asio::redirect_error(asio::use_awaitable, erreur));
            if (erreur || n == 0) co_return;
            trace_->ajouter(std::string_view(zone.data(), n));
            lue_->reveiller();
        }
    }

    // What the engine has written by now (it writes its trace before it answers a request).
    void vider() {
        std::array<char, 16384> zone;
        while (flux_.is_open()) {
            std::error_code erreur;
            auto n = flux_.read_some(asio::buffer(zone), erreur);
            if (erreur || n == 0) return;
            trace_->ajouter(std::string_view(zone.data(), n));
            lue_->reveiller();
        }
    }

    void fermer() {
        std::error_code ignore;
        flux_.close(ignore);
    }

  private:
    asio::posix::stream_descriptor flux_;
    std::shared_ptr<TraceSip> trace_ = std::make_shared<TraceSip>();
    std::shared_ptr<execution::SignalReveil> lue_ = std::make_shared<execution::SignalReveil>();
};

}  // namespace

std::expected<OptionsPasserelle, std::string> lire_arguments(const std::vector<std::string>& arguments) {
    OptionsPasserelle options;
    bool dossier = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if ((arguments[i] == "-f" || arguments[i] == "--moteur") && i + 1 < arguments.size()) {
            if (arguments[i] == "-f") {
                options.dossier = arguments[i + 1];
                dossier = true;
            } else {
                options.moteur = arguments[i + 1];
            }
            ++i;
        } else {
            return std::unexpected(std::string(usage));
        }
    }
    if (!dossier || options.dossier.empty()) return std::unexpected(std::string(usage));
    return options;
}

int executer_passerelle(const OptionsPasserelle& options) {
    auto port_prive = port_libre();
    if (!port_prive) {
        signaler(port_prive.error());
        return 1;
    }
    auto configuration = ecrire_copie_configuration(options.dossier, options.dossier / nom_copie,
                                                    choisir_dossier_modules(options.moteur), *port_prive);
    if (!configuration) {
        signaler(configuration.error());
        return 1;
    }
    // "-s": the engine prints its SIP traffic, where the gateway finds the dialogs that a transfer names.
    int tube[2] = {-1, -1};
    if (pipe2(tube, O_CLOEXEC) != 0) {
        signaler("démarrage du moteur impossible : pas de tube pour sa sortie");
        return 1;
    }
    auto processus = ProcessusMoteur::lancer(options.moteur,
                                             {"-f", (options.dossier / nom_copie).string(), "-s"}, tube[1]);
    close(tube[1]);
    asio::io_context contexte(1);
    auto lecteur = std::make_shared<LecteurTrace>(contexte, tube[0]);
    if (!processus) {
        signaler(fmt::format("démarrage du moteur impossible ({}) : {}", chemin_texte(options.moteur),
                             processus.error()));
        return 1;
    }
    auto moteur = connecter_moteur(contexte, *port_prive, *processus);
    if (!moteur) {
        signaler("le moteur ne répond pas sur son port de contrôle");
        processus->recolter();
        return 1;
    }
    tcp::acceptor ecoute(contexte);
    std::error_code erreur;
    const tcp::endpoint adresse(asio::ip::make_address_v4("127.0.0.1"), configuration->port_public);
    ecoute.open(adresse.protocol(), erreur);
    if (!erreur) ecoute.set_option(tcp::acceptor::reuse_address(true), erreur);
    if (!erreur) ecoute.bind(adresse, erreur);
    if (!erreur) ecoute.listen(asio::socket_base::max_listen_connections, erreur);
    if (erreur) {
        signaler(fmt::format("port de contrôle {} indisponible : {}", configuration->port_public,
                             commun::texte_erreur_systeme(erreur)));
        processus->recolter();
        return 1;
    }

    ParametresRelais parametres = options.relais;
    parametres.fichier_ca = configuration->fichier_ca;
    parametres.trace = lecteur->trace();
    parametres.lire_trace = [lecteur] { lecteur->vider(); };
    parametres.trace_lue = lecteur->lue();
    // The engine's sound goes through the sound server: the calls get slots there, and the conference works.
    if (son_par_serveur(configuration->texte)) {
        auto sons = SonsAppels::ouvrir();
        if (sons)
            parametres.sons = std::move(*sons);
        else
            signaler(fmt::format("conférence indisponible : {}", sons.error()));
    }
    asio::co_spawn(
        contexte, [lecteur]() -> asio::awaitable<void> { co_await lecteur->lire(); }, asio::detached);
    std::optional<FinRelais> fin;
    // The program's link while the relay serves it.
    int lien_programme = -1;
    asio::signal_set signaux(contexte, SIGTERM, SIGINT, SIGHUP);
    signaux.async_wait([&](std::error_code ec, int) {
        if (ec) return;
        std::error_code ignore;
        ecoute.close(ignore);
        // The program's end is signalled as it dies: the relay ends as when its link drops (the calls hung
        // up on the wire, then the engine quits). Before the program connected, the engine is stopped at
        // once.
        if (lien_programme >= 0)
            ::shutdown(lien_programme, SHUT_RDWR);
        else
            processus->tuer();
    });
    auto servir = [&]() -> asio::awaitable<void> {
        std::error_code e;
        // One connection per run: the program's.
        auto client = co_await ecoute.async_accept(asio::redirect_error(asio::use_awaitable, e));
        std::error_code ignore;
        ecoute.close(ignore);
        if (!e) {
            client.set_option(tcp::no_delay(true), ignore);
            lien_programme = client.native_handle();
            fin = co_await relayer(std::move(client), std::move(*moteur), parametres,
                                   regles_moteur10(parametres));
        } else {
            moteur->close(ignore);
        }
        lien_programme = -1;
        signaux.cancel(ignore);
        lecteur->fermer();
    };
    asio::co_spawn(contexte, servir(), asio::detached);
    contexte.run();
    // The relay's tasks that were still waiting when the loop ended keep their copy of the slots: the modules
    // go now, whatever those tasks hold.
    if (parametres.sons) parametres.sons->retirer_tout();

    if (fin == FinRelais::client) {
        // Asked to quit: the engine was given its time; whatever still runs now is killed.
        for (int i = 0; i < 10 && processus->a_termine() != std::optional<bool>(true); ++i)
            std::this_thread::sleep_for(20ms);
    }
    processus->recolter();
    return 0;
}

}  // namespace tarvenn::moteur::passerelle
