// The station's identity and presence towards the switch: the device identifier kept in appareil.json, and
// the push of the station's own status to the phone API when it changed (an expired status reset first).
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "standard/client_standard.h"

namespace tarvenn::standard {

inline constexpr const char* nom_fichier_appareil = "appareil.json";

// The cached identifier, else the one in appareil.json when valid, else a new one written there.
std::string identifiant_appareil(coeur::Coeur& c);

// True when the text is an RFC 3339 date-time whose instant minus 30 s is not later than `maintenant_ms`.
bool echeance_passee(std::string_view echeance, int64_t maintenant_ms);

// 1 to 32 of lower-case letters, digits and "_", other than "hors_ligne" and "en_appel".
bool statut_presence_choisissable(std::string_view statut);

// PUT /postes/presence with the station headers.
asio::awaitable<std::optional<ErreurStandard>> ecrire_presence(ClientStandardPartage s, LienStandard lien,
                                                               std::string statut,
                                                               std::optional<std::string> note,
                                                               std::optional<std::string> jusqua);
// Sends the status; on failure logs it and forgets the last presence sent.
asio::awaitable<void> envoyer_presence(ClientStandardPartage s, LienStandard lien, std::string statut,
                                       std::optional<std::string> note, std::optional<std::string> jusqua);

// Pushes the station's status (as a task) when it changed since the last push, or when forced; never for a
// station occupied by a person.
void synchroniser_presence(ClientStandardPartage s, bool forcer);

}  // namespace tarvenn::standard
