// The settings commands: any change of the settings record (TURN password in the vault, checks, save, engine,
// desktop effects), the do-not-disturb pause, forwarding to the mobile and call forwarding.
#pragma once

#include "bureau/bureau.h"
#include "commun/json_lecture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvenn::bureau {

inline constexpr std::size_t annuaire_transfert_max = 200;

// None when applied, else the French refusal; the record is unchanged after a refusal before the save.
// Blocks on the vault and the save: the command runs it on the blocking pool. The start-at-login entry is
// written away from the main thread, the other desktop effects handed to it, when the services give a way.
std::optional<std::string> modifier_reglages(const std::shared_ptr<Bureau>& bureau, coeur::Coeur& c,
                                             commun::Json correctif);
// The pause is in force whatever the disk says; none when reglages.json was saved, else the save's text.
// Waits for that save, done by the core's writer: the command runs it on the blocking pool.
std::optional<std::string> ne_pas_deranger(Bureau& bureau, coeur::Coeur& c, bool actif,
                                           std::optional<std::uint32_t> minutes);
std::optional<std::string> renvoi_mobile(Bureau& bureau, coeur::Coeur& c, std::string_view mobile,
                                         bool actif);
std::optional<std::string> renvoi(Bureau& bureau, coeur::Coeur& c, std::string_view numero);

}  // namespace tarvenn::bureau
