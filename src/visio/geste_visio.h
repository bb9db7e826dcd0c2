// The gesture request of a video call: POST of one of the five gestures on the call, read as the call the
// switch reports (accepted on 200 and on 409 when the answer carries a state).
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <string>

#include "standard/client_standard.h"
#include "visio/appel_visio.h"

namespace tarvenn::visio {

using ResultatVisio = std::expected<AppelVisio, standard::ErreurStandard>;

asio::awaitable<ResultatVisio> geste_visio(standard::ClientHttp client, standard::LienStandard lien,
                                           std::string appel, std::string geste,
                                           VerificationLien verifier_lien);

}  // namespace tarvenn::visio
