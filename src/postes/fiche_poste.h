// The station's own record: reading poste-standard.json at start, the station re-read from the presence
// board (stored board, renamed station, renamed colleagues), and the throttled directory reload.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "coeur/coeur.h"
#include "standard/client_standard.h"

namespace tarvenn::postes {

// poste-standard.json: none when the file is missing, holds null or does not read (wrong type, member given
// twice, trailing text); missing members take their defaults.
std::optional<coeur::FichePoste> charger_poste_standard(const std::filesystem::path& chemin);

// Reads the station's own board, stores it (the message thread's revision moves on), follows a rename of
// this station into the station file and reloads the directory (throttled) when a colleague was renamed.
asio::awaitable<std::expected<void, std::string>> relire_fiche_poste(standard::ClientStandardPartage s);

// Starts a directory reload when the station is linked and the last reload is at least 60 s old.
void relire_annuaire_si_permis(standard::ClientStandardPartage s, std::string_view raison);

}  // namespace tarvenn::postes
