// Publishing this device to the end-to-end service: the account's master public key, the device's record,
// and a stock of MLS key packages through which other devices add it to their conversations.
#pragma once

#include <cstdint>

#include "chiffrement-perso/erreurs_chiffrement.h"
#include "e2e/espace_personnel.h"

namespace tarvenn::e2e {

// Below this stock the service is topped up to 30 ordinary packages plus one last-resort package.
inline constexpr std::uint64_t stock_paquets_suffisant = 10;

// Runs on the open space; does not save it (the caller does, which keeps the new packages' private keys).
// `maintenant_s`: wall-clock seconds, the creation time of the packages.
chiffrement::ResultatService<void> enregistrer_appareil(EspacePersonnel& espace, std::uint64_t maintenant_s);

// The same at the current time: the registration the opening, the addition and the restore run.
chiffrement::ResultatService<void> enregistrer_appareil_maintenant(EspacePersonnel& espace);

}  // namespace tarvenn::e2e
