// Signing an occupant in on a shared station with a 4-digit code, and releasing the station: the request,
// the reading of the switch's answer with every text the user sees, and the local changes that follow.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "postes/occupation.h"
#include "standard/client_standard.h"

namespace tarvenn::postes {

inline constexpr const char* texte_choisir_nom = "Choisissez votre nom.";
inline constexpr const char* texte_code_quatre_chiffres = "Le code fait 4 chiffres.";
inline constexpr const char* texte_reponse_illisible = "Réponse du standard illisible.";

// The signed-in member and the token the switch issued.
struct IdentificationReussie {
    OccupantSession occupant;
    std::string jeton;
};

// Reads the answer to a sign-in: the session and its token for a 2xx answer that carries both in their
// forms, else the French text for the status and reason.
std::expected<IdentificationReussie, std::string> lire_reponse_identification(uint16_t statut,
                                                                              std::string_view corps);

// "HH:MM" in the computer's time zone for an RFC 3339 date-time; none when it does not read.
std::optional<std::string> heure_deblocage(std::string_view texte);

// The command `identifier_occupant`: the signed-in member's name, or the French text.
asio::awaitable<std::expected<std::string, std::string>> identifier_occupant(
    standard::ClientStandardPartage s, std::string membre, std::string code);

// The command `changer_occupant`: none once the station is released, else the French text.
asio::awaitable<std::optional<std::string>> changer_occupant(standard::ClientStandardPartage s);

}  // namespace tarvenn::postes
