// Unlinking the installation from the firm's switch: the vault's switch account, the station file, the
// directory, what the state knows of the switch registration, and the switch account in the running engine.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>

#include "cadre/porte_commandes.h"
#include "standard/client_standard.h"

namespace tarvenn::standard {

// The command `oublier_compte_standard`: null, or the vault's error text (then nothing else changed).
asio::awaitable<std::expected<commun::Json, std::string>> oublier_compte_standard(ClientStandardPartage s);

}  // namespace tarvenn::standard
