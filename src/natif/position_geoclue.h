// The computer's position from the location service on the system bus (GeoClue2): one client per request,
// started, polled for a recent fix, then stopped. Every bus call is bounded to 10 s.
#pragma once

#include "natif/services_natifs.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace tarvenn::natif {

inline constexpr const char* texte_position_indisponible = "Position indisponible.";
inline constexpr const char* texte_position_refusee =
    "La position n'est pas autorisée : Paramètres › Confidentialité › Service de localisation.";
inline constexpr const char* texte_position_introuvable = "Position introuvable pour l'instant.";

struct ReglagesPosition {
    // The system bus address; none for the system's own bus.
    std::optional<std::string> adresse_bus;
    int essais = 100;
    std::chrono::milliseconds pause{200};
    // Wall-clock milliseconds (UTC), to tell a fix's age.
    std::function<std::int64_t()> maintenant_ms;
};

// One fix younger than 120 s with a known accuracy, or the French text of the failure. The user is asked by
// the location service's own agent when it starts a client; `demander` changes nothing here. Blocks.
std::expected<Position, std::string> position_geoclue(const ReglagesPosition& reglages);

}  // namespace tarvenn::natif
