// Reading the presence board from the phone API (the station's own, or another organisation's) and
// learning, from another organisation's board, which firm of the directory that organisation is.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>

#include "coeur/annuaire_garde.h"
#include "coeur/coeur.h"
#include "postes/etat_presences.h"
#include "standard/client_standard.h"

namespace tarvenn::postes {

inline constexpr const char* texte_presence_illisible = "Présence illisible.";

// GET /postes/presence[?organisation=] on the ordinary client; a non-2xx answer gives the phone API's text,
// an unreadable body "Présence illisible." with the status.
asio::awaitable<std::expected<Presence, standard::ErreurStandard>> demander_presence(
    standard::ClientStandardPartage s, standard::LienStandard lien, std::optional<std::string> organisation);

// Boards locked: walks the board's agencies for the first one that is an outgoing line of the kept directory
// `annuaire` (a copy; none: nothing is recorded) and records that line's firm for `organisation`. A line
// with an empty firm stops the walk without change unless `cabinet_vide_admis`. True when the table was
// written: the derived tables are then to be recomputed.
bool associer_organisation(EtatPresences& presences, const coeur::AnnuairePostes* annuaire,
                           const std::string& organisation, const Presence& presence,
                           bool cabinet_vide_admis);

// Reads another organisation's board and maps it to its firm; every failure is silent.
asio::awaitable<void> actualiser_presence(standard::ClientStandardPartage s, std::string organisation);

}  // namespace tarvenn::postes
