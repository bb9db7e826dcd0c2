// One start of the engine: write its configuration folder, start the executable on it, connect to its control
// port and start the control client; the result is the engine interface and its event queue.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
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

inline constexpr int tentatives_connexion = 50;

// Why this file cannot be started as the engine at all: "moteur SIP introuvable (…)" or "moteur SIP vide,
// installation incomplète (…)", the texts `demarrer_moteur` fails with then; none when it may be started.
// Such a failure does not pass by trying again, unlike a process or a control port that failed.
std::optional<std::string> executable_inutilisable(const std::filesystem::path& executable);

// Runs on the runtime (the engine process is tied to the runtime thread that starts it). Failures are the
// final French texts: "moteur SIP introuvable (…)", "moteur SIP vide, installation incomplète (…)", the
// configuration's own error, "démarrage du moteur SIP impossible : …", or, after `tentatives` refused
// connections 100 ms apart (the process then killed), "le moteur SIP ne répond pas sur son port de contrôle".
asio::awaitable<std::expected<MoteurDemarre, std::string>> demarrer_moteur(
    execution::Runtime& runtime, std::filesystem::path executable, ConfigurationMoteur config,
    int tentatives = tentatives_connexion);

}  // namespace tarvenn::moteur
