// The engine supervisor: one task owns one life of the SIP engine at a time (accounts read, earlier runs
// retired through the start counter, trust file, executable, configuration, process, control port, accounts,
// event loop) and starts it again 3 s after it stopped. The newest run always wins.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "coeur/coeur.h"

namespace tarvenn::supervision {

// Start-up entry point and every later (re)start: runs until a newer run, a forgotten account or the exit
// raises the start counter (module_supervision.h), or until a start fails (the views then show
// `moteur_absent`). Spawn it as a task of its own (`lancer_supervision`); it never needs cancelling.
asio::awaitable<void> superviser_moteur(coeur::CoeurPartage c);

// Spawns `superviser_moteur` on the core's runtime.
void lancer_supervision(coeur::Coeur& c);

// A UUID in any usual text form (32 hex digits, 36 with hyphens, 38 in braces, "urn:uuid:" prefix) as 36
// lower-case characters with hyphens.
std::optional<std::string> normaliser_uuid(std::string_view texte);

}  // namespace tarvenn::supervision
