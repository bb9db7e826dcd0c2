// Acting on a message that passes on a client's call: a text message sent to the client by the switch, and
// a call back placed through the switch to the target it names (the client's number never reaches us).
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <string>
#include <string_view>

#include "messagerie/outils_messagerie.h"

namespace tarvenn::messagerie {

// CR LF as LF, control characters other than LF removed, trimmed; none when empty or over 320 code points.
std::optional<std::string> nettoyer_sms(std::string_view texte);

// The command `sms_patient`: the success text ("SMS envoyé." or the uncertainty warning) or the failure.
asio::awaitable<std::expected<std::string, std::string>> sms_patient(ClientStandardPartage s, std::string id,
                                                                     std::string texte);

// The command `rappeler_patient`: the new call's id or the refusal.
std::expected<std::string, std::string> rappeler_patient(const ClientStandardPartage& s, std::string_view id);

}  // namespace tarvenn::messagerie
