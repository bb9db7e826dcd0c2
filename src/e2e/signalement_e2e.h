// Screening helpers: the authenticity proofs of received messages a report carries, and the check of a
// picture for a large share of skin-coloured pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/etat_e2e.h"
#include "e2e/persiste.h"

namespace tarvenn::e2e {

// The proofs of the history's records of `conversation_id` whose id is among `messages`, in history
// order, at most one per record; this device's own messages carry none and are left out.
std::vector<Preuve> preuves_signalement(const std::vector<MessageLocal>& historique,
                                        std::string_view conversation_id,
                                        const std::vector<std::string>& messages);
// The command, in the space's frame: the proofs as JSON objects with their members sorted by name.
std::expected<JsonE2e, std::string> preuves_signalement(EtatE2e& e, std::string_view conversation_id,
                                                        const std::vector<std::string>& messages);

inline constexpr std::uint32_t cote_image_sensible = 64;
inline constexpr unsigned seuil_image_sensible = 45;  // percent of skin pixels

// Whether a picture (standard Base64 of PNG or JPEG bytes) is at least 45 % skin-coloured once fitted in
// 64 × 64; anything that does not decode is not. Pictures above the pixel bound are refused from their
// header.
bool image_sensible(std::string_view contenu_base64);
bool image_sensible_octets(std::span<const std::uint8_t> octets);

}  // namespace tarvenn::e2e
