// The location commands of the interface: one fix on demand, and a position sharing of 15 min, 1 h or 8 h
// that pushes a fix every 30 s as the event `position_v2` until it ends or is stopped.
#pragma once

#include "cadre/porte_commandes.h"
#include "commandes/repartiteur.h"
#include "natif/services_natifs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::natif {

inline constexpr const char* texte_duree_inconnue = "Durée de partage inconnue : 15 min, 1 h ou 8 h.";

// "15min", "1h" and "8h" in seconds; none for any other text.
std::optional<std::int64_t> duree_partage_s(std::string_view duree);

// {"lat", "lon", "precision"} in that order.
commun::Json json_position(const Position& p);

// Registers `position_actuelle`, `position_suivre` and `position_arreter`.
void enregistrer_commandes_position(commandes::Repartiteur& repartiteur);

}  // namespace tarvenn::natif
