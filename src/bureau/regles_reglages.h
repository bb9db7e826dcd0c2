// The checks the settings commands apply to single members (presence word, transfer destinations, the
// practice-management address) and the merge of a partial settings object into the current one.
#pragma once

#include "commun/json_lecture.h"
#include "reglages/reglages.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::bureau {

// A status word of 1 to 32 characters among a-z, 0-9 and "_", other than "hors_ligne" and "en_appel".
bool statut_presence_choisissable(std::string_view statut);

// The entry with `nom` and `agence` trimmed, inner white space collapsed and cut to 80 characters, and the
// number as a call target; none when the name or the number is empty afterwards.
std::optional<Destinataire> normaliser_destinataire(const Destinataire& destinataire);

// A forwarding number as typed: trimmed; empty means no forwarding. Otherwise only digits, "*", "#", one
// leading "+" and the separators space, ".", "-", "/", "(" and ")", with 1 to 32 dialable characters; the
// result is the number without its separators (nothing blank reaches the engine). Refusal: "Numéro
// invalide.".
std::expected<std::string, std::string> verifier_renvoi(std::string_view numero);

// Merges `correctif` into `base`: objects member by member (nested objects recursively); anything else
// replaces the whole value.
void fusionner_json(commun::Json& base, const commun::Json& correctif);

}  // namespace tarvenn::bureau
