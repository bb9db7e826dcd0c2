// The station's status chosen among the firm's statuses, with an optional short note and deadline: the
// checks, the saved settings (unless an occupant holds the station) and the push to the switch.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "standard/client_standard.h"

namespace tarvenn::postes {

inline constexpr const char* texte_statut_inconnu = "Statut inconnu.";
inline constexpr const char* texte_statut_non_propose = "Ce statut n'est pas proposé par le cabinet.";
inline constexpr const char* texte_note_invalide = "Note de 40 caractères au plus, sans balise.";
inline constexpr const char* texte_echeance_illisible = "Échéance illisible.";
inline constexpr const char* texte_echeance_hors_delai =
    "Échéance : un instant à venir, dans 7 jours au plus.";
inline constexpr int64_t echeance_max_s = 604'800;

// None for an absent or blank note; otherwise controls, "&", "<" and ">" become blanks, blank runs collapse,
// ends are trimmed, and 1 to 40 characters must remain.
std::expected<std::optional<std::string>, std::string> nettoyer_note(const std::optional<std::string>& note);

// None for an absent or blank deadline; otherwise an RFC 3339 instant strictly after now and at most 7 days
// ahead, written in UTC with milliseconds.
std::expected<std::optional<std::string>, std::string> verifier_echeance(
    const std::optional<std::string>& jusqua, int64_t maintenant_ms);

// The command `regler_statut`: none on success, else the French text. A status whose save of reglages.json
// fails is taken back in memory and not sent to the switch; the answer is that failure.
asio::awaitable<std::optional<std::string>> regler_statut_poste(standard::ClientStandardPartage s,
                                                                std::string statut,
                                                                std::optional<std::string> note,
                                                                std::optional<std::string> jusqua);

}  // namespace tarvenn::postes
