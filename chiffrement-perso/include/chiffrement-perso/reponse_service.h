// Reading one answer of the end-to-end service: a 2xx status gives the JSON body, any other status the
// service's error with the body's `erreur` text, a transport failure the unreachable error.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "chiffrement-perso/erreurs_chiffrement.h"

namespace tarvenn::chiffrement {

// What the transport delivers: the status and the body read as JSON (null when empty or not JSON), or the
// transport failure's text.
struct ReponseService {
    std::uint16_t statut = 0;
    nlohmann::ordered_json corps;
};
using ReponseTransport = std::expected<ReponseService, std::string>;

ResultatService<nlohmann::ordered_json> lire_reponse_service(const ReponseTransport& reponse);

}  // namespace tarvenn::chiffrement
