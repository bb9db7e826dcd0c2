// The station's two SIP accounts as the vault keeps them: the switch account and the optional outside
// account, their reading and writing as JSON, the normalisation of the switch account and the checks with
// their messages.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "coeur/instantane.h"
#include "coeur/ports_coeur.h"
#include "coffre/coffre.h"
#include "moteur/compte_sip.h"

namespace tarvenn::supervision {

inline constexpr std::string_view element_compte_standard = "compte-standard";
inline constexpr std::string_view element_compte_sip = "compte-sip";

// An object (members in any order, unknown ones ignored, a missing one empty) or an array of the member
// values in record order; a member that is not a string, or too many values, make it unreadable.
std::optional<moteur::CompteStandard> lire_json_compte_standard(const nlohmann::ordered_json& valeur);
std::optional<moteur::CompteSip> lire_json_compte_sip(const nlohmann::ordered_json& valeur);

// The same from a stored text; a member given twice makes it unreadable too.
std::optional<moteur::CompteStandard> lire_texte_compte_standard(std::string_view texte);
std::optional<moteur::CompteSip> lire_texte_compte_sip(std::string_view texte);

// Compact JSON, members in record order.
std::string texte_compte_standard(const moteur::CompteStandard& compte);
std::string texte_compte_sip(const moteur::CompteSip& compte);

// "utilisateur@domaine", the identity the outside account registers with.
std::string identite_compte_sip(const moteur::CompteSip& compte);

// What the snapshot shows of a stored outside account: configured, its identity and its server.
coeur::VueCompteSip vue_compte_sip(const moteur::CompteSip& compte);

// The views of a stored outside account while the engine starts: configured, registering soon. Its domain
// goes to the core's calls' table (coeur::noter_compte_sip), where it completes a typed number (a call, a
// transfer, an invitation) into an address on that account.
coeur::VuesCompteSip vues_compte_sip_demarrage(const moteur::CompteSip& compte);

// The vault items; a vault error, an absent item or an unreadable text give none, silently.
std::optional<moteur::CompteStandard> charger_compte_standard(Coffre& coffre);
std::optional<moteur::CompteSip> charger_compte_sip(Coffre& coffre);

// The switch account normalised: server trimmed, without a leading "sips:" or "sip:" and trailing "/"; user
// trimmed; password unchanged.
moteur::CompteStandard schema_sip(moteur::CompteStandard compte);

// None when the (normalised) switch account is acceptable, else the French message.
std::optional<std::string> verifier_compte_standard(const moteur::CompteStandard& compte);
// None when the outside account, as received, is acceptable, else the French message.
std::optional<std::string> verifier_compte_sip(const moteur::CompteSip& compte);

}  // namespace tarvenn::supervision
