// One start of the engine: write its configuration folder, start the executable on it, connect to its control
// port and start the control client; the result is the engine interface and its event queue.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "execution/runtime.h"
#include "moteur/client_controle.h"
#include "moteur/configuration_moteur.h"
#include "moteur/moteur_baresip.h"

namespace tarvenn::moteur {

struct MoteurDemarre {
    std::shared_ptr<MoteurBaresip> moteur;
    RecepteurEvenements evenements;
    uint16_t port = 0;
    // The text written to "config".
    std::string configuration;
};

// How long a start waits for the engine's control port. The engine (the gateway, then the engine it runs) is
// ready when that port listens, which takes well under a second on a quiet machine and many seconds on a
// loaded one: the start waits while the process lives, up to `limite`, and tells `lenteur` once, after
// `avant_lenteur`, that the engine is slow to come up.
struct AttenteDemarrage {
    std::chrono::milliseconds limite{std::chrono::seconds(90)};
    std::chrono::milliseconds avant_lenteur{std::chrono::seconds(3)};
    // Called on the runtime, at most once per start; may be empty.
    std::function<void()> lenteur;
};

// Why this file cannot be started as the engine at all: "moteur SIP introuvable (…)" or "moteur SIP vide,
// installation incomplète (…)", the texts `demarrer_moteur` fails with then; none when it may be started.
// Such a failure does not pass by trying again, unlike a process or a control port that failed.
std::optional<std::string> executable_inutilisable(const std::filesystem::path& executable);

// Runs on the runtime (the engine process is tied to the runtime thread that starts it). Failures are the
// final French texts: "moteur SIP introuvable (…)", "moteur SIP vide, installation incomplète (…)", the
// configuration's own error, "démarrage du moteur SIP impossible : …", or, when
// the process ended before its control port listened, or it still did not listen after `attente.limite` (the
// process then killed), "le moteur SIP ne répond pas sur son port de contrôle".
asio::awaitable<std::expected<MoteurDemarre, std::string>> demarrer_moteur(
    execution::Runtime& runtime, std::filesystem::path executable, ConfigurationMoteur config,
    AttenteDemarrage attente = {});

}  // namespace tarvenn::moteur
