// The synchronisation commands: one whole pass under the space's lock, and the long poll on POST /sync,
// whose wait runs with the space unlocked so that the other end-to-end commands go on meanwhile.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "e2e/etat_e2e.h"

namespace tarvenn::e2e {

inline constexpr const char* texte_appareil_non_reconnu =
    "Cet appareil n'est plus reconnu par le service : rouvrez l'espace Personnel.";
inline constexpr std::uint64_t attente_longue_max_s = 25;
inline constexpr std::uint64_t marge_attente_longue_s = 20;
inline constexpr std::size_t curseurs_longs_max = 256;
inline constexpr std::int64_t rafraichissement_annuaire_long_ms = 300'000;
inline constexpr std::int64_t pause_conversation_ms = 60'000;

// The JSON array of the pass's events.
std::expected<JsonE2e, std::string> synchroniser_e2e(EtatE2e& e);

// {"nouveaux": [...], "etat": "ok" | "suite" | "limite" | "remplacee", "reessayerDans": n | null}.
// `attendre` none means 25 seconds; anything above 25 counts as 25.
std::expected<JsonE2e, std::string> synchroniser_long_e2e(EtatE2e& e, std::optional<std::uint64_t> attendre);

// The seconds to wait after a 429: the Retry-After header when it reads as whole seconds, else the body's
// `reessayerDans`, else 5; then at least 1 and at most 300.
std::uint64_t delai_reessai(const std::optional<std::string>& retry_after, const JsonE2e& corps);

}  // namespace tarvenn::e2e
