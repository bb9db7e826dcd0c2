// Failures of the phone API ready for the user: the French message of an HTTP answer the caller does not
// handle itself, the transport failure, and the test for an occupant session the switch has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::standard {

inline constexpr const char* texte_standard_injoignable =
    "Le standard ne répond pas : nouvel essai dans un instant.";
inline constexpr const char* texte_poste_non_relie = "Ce poste n'est pas relié au standard du cabinet.";

struct ErreurStandard {
    std::string message;
    std::optional<uint16_t> statut;  // absent for a transport failure
    bool operator==(const ErreurStandard&) const = default;
};

// True for a 401 whose body is a JSON object with a string `motif` of at least 9 bytes beginning "occupant_".
bool session_occupant_terminee(uint16_t statut, std::string_view corps);

ErreurStandard erreur_reponse_standard(uint16_t statut, std::string_view corps);

ErreurStandard erreur_standard_injoignable();

}  // namespace tarvenn::standard
