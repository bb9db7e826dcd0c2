/*
 * Brings the engine up in a fixed order: check the executable, write the configuration, launch the
 * process, then poll the control port until it answers. The port chosen while writing is the one
 * polled, and the process is checked between attempts so that a dead engine ends the wait early.
 * On success the socket goes to the control client and the process handle to the engine object, so
 * the result owns the running engine.
 */
#include "moteur/demarrage_moteur.h"

#include <fmt/format.h>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "journal/journal.h"

namespace tarvenn::moteur {

namespace {

constexpr std::chrono::milliseconds pause_connexion{100};
constexpr std::chrono::seconds limite_connexion{1};

// One connection attempt to 127.0.0.1:`port`, abandoned after one second.
asio::awaitable<std::optional<asio::ip::tcp::socket>> tenter_connexion(asio::io_context& contexte,
                                                                       uint16_t port) {
    // Shared with the timer's handler, which may run after the attempt ended.
    auto flux = std::make_shared<asio::ip::tcp::socket>(contexte);
    asio::steady_timer limite(co_await asio::this_coro::executor, limite_connexion);
    // On expiry the handler cancels the connect, which then ends with an error. When the timer is
    // cancelled first, ec is set and the socket is left alone.
    limite.async_wait([flux](std::error_code ec) {
        std::error_code ignore;
        if (!ec) flux->cancel(ignore);
    });
    std::error_code erreur;
    // redirect_error puts a refused or cancelled connect in erreur; without it the await would
    // throw and end the retry loop in demarrer_moteur.
    co_await flux->async_connect({asio::ip::make_address_v4("127.0.0.1"), port},
                                 asio::redirect_error(asio::use_awaitable, erreur));
    limite.cancel();
    if (erreur) co_return std::nullopt;
    std::error_code ignore;
    // Small commands go out at once instead of being held back by Nagle's algorithm; the
    // connection still works if the option cannot be set.
    flux->set_option(asio::ip::tcp::no_delay(true), ignore);
    co_return std::move(*flux);
}

}  // namespace

std::optional<std::string> executable_inutilisable(const std::filesystem::path& executable) {
    std::error_code ec;
    if (!std::filesystem::exists(executable, ec))
        return fmt::format("moteur SIP introuvable ({})", chemin_texte(executable));
    // If the size cannot be read, file_size returns the largest value and not 0, so the file is
    // not reported as empty.
    if (std::filesystem::is_regular_file(executable, ec) && std::filesystem::file_size(executable, ec) == 0)
        return fmt::format("moteur SIP vide, installation incomplète ({})", chemin_texte(executable));
    return std::nullopt;
}

// The coroutine's frame owns the arguments taken by value across its suspensions; runtime is a
// reference and must outlive the start.
asio::awaitable<std::expected<MoteurDemarre, std::string>> demarrer_moteur(execution::Runtime& runtime,
                                                                           std::filesystem::path executable,
                                                                           ConfigurationMoteur config,
                                                                           AttenteDemarrage attente) {
    if (auto inutilisable = executable_inutilisable(executable)) co_return std::unexpected(*inutilisable);
    auto ecrite = ecrire_configuration_moteur(config);
    if (!ecrite) co_return std::unexpected(ecrite.error());
    auto processus = lancer_moteur(executable, config.dossier);
    if (!processus)
        co_return std::unexpected(fmt::format("démarrage du moteur SIP impossible : {}", processus.error()));

    // Refused connections are tried again 100 ms apart while the process lives: its control port listens
    // once it is ready, however long a loaded machine makes that.
    asio::steady_timer pause(co_await asio::this_coro::executor);
    const auto debut = std::chrono::steady_clock::now();
    bool lenteur_signalee = false;
    std::optional<asio::ip::tcp::socket> flux;
    while (true) {
        flux = co_await tenter_connexion(runtime.contexte(), ecrite->port);
        if (flux) break;
        const auto ecoule = std::chrono::steady_clock::now() - debut;
        // An unknown state, an empty optional, counts as still running; only a definite true ends
        // the wait.
        const bool termine = processus->a_termine() == std::optional<bool>(true);
        // The limit is checked after an attempt, which may itself last a second: with the default
        // 90 s, one begun at 89.5 s can end the wait near 90.5 s.
        if (termine || ecoule >= attente.limite) {
            journal("tarvenn_phone_lib::moteur::baresip")
                ->warn("moteur SIP sans port de contrôle après {} ms : {}",
                       std::chrono::duration_cast<std::chrono::milliseconds>(ecoule).count(),
                       termine ? "le processus s'est terminé" : "abandon");
            break;
        }
        // This comes after the exit test, so a process that has ended is not reported as slow; the
        // flag keeps the notice to one per start.
        if (!lenteur_signalee && ecoule >= attente.avant_lenteur) {
            lenteur_signalee = true;
            journal("tarvenn_phone_lib::moteur::baresip")
                ->info("moteur SIP lent à démarrer : port de contrôle fermé depuis {} ms",
                       std::chrono::duration_cast<std::chrono::milliseconds>(ecoule).count());
            if (attente.lenteur) attente.lenteur();
        }
        pause.expires_after(pause_connexion);
        std::error_code ignore;
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignore));
    }
    if (!flux) {
        // Dropping the handle kills the process.
        processus->recolter();
        co_return std::unexpected(std::string("le moteur SIP ne répond pas sur son port de contrôle"));
    }
    auto liaison = lancer_client_controle(runtime, std::move(*flux));
    journal("tarvenn_phone_lib::moteur::baresip")
        ->info("moteur SIP démarré, port de contrôle {}", ecrite->port);
    MoteurDemarre demarre;
    demarre.moteur = std::make_shared<MoteurBaresip>(std::move(liaison.commandes), std::move(*processus),
                                                     runtime.contexte().get_executor());
    demarre.evenements = std::move(liaison.evenements);
    demarre.port = ecrite->port;
    demarre.configuration = std::move(ecrite->texte);
    co_return demarre;
}

}  // namespace tarvenn::moteur
