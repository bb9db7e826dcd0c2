// Call keys: the 32-byte key every device of a conversation exports from its MLS group for one call, as
// the conversation stands on this device, or after bringing the conversation up to date (and up to a given
// epoch) so that both ends of the call export from the same epoch.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "e2e/espace_personnel.h"
#include "e2e/etat_e2e.h"

namespace tarvenn::e2e {

inline constexpr const char* texte_connexion_chiffree_impossible =
    "Connexion chiffrée impossible, réessayez.";

// The upkeep the synchronised key runs, each answering the events it produced (a JSON array): the
// synchronisation pass of every conversation, and the catch-up of one conversation.
struct SynchronisationAppel {
    std::function<chiffrement::ResultatService<JsonE2e>(EspacePersonnel&)> synchroniser;
    std::function<chiffrement::ResultatService<JsonE2e>(EspacePersonnel&, std::string_view)> rattraper;
};

// Exactly 32 hexadecimal digits, either case.
bool identifiant_appel_valide(std::string_view appel_id);

// The key for `appel_id` (its bytes are the export's context, whatever they are), as URL-safe Base64.
std::expected<JsonE2e, std::string> cle_appel(EtatE2e& e, std::string_view conversation_id,
                                              std::string_view appel_id);

// {"cle","epoque","nouveaux"}: the conversation synchronised when this device is not in it, caught up,
// caught up once more when below `epoque`, then the key exported. Every failure is the one text
// "Connexion chiffrée impossible, réessayez.".
std::expected<JsonE2e, std::string> cle_appel_synchronisee(EtatE2e& e, std::string_view conversation_id,
                                                           std::string_view appel_id,
                                                           std::optional<std::uint64_t> epoque,
                                                           const SynchronisationAppel& synchronisation);

}  // namespace tarvenn::e2e
