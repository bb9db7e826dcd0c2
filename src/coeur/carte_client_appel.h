// The card of the client on a call, as the phone core keeps it: what caller identification found, kept as
// the JSON object written to the interface, and the card's address. (The identification API's own reading of
// the client is dorsaline's `ClientAppelant`, which `carte_pour_appel` turns into this.)
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarvenn::coeur {

struct CarteClientAppel {
    // The card written for the interface (nom, prenom, agence, dernierContrat, …), in its own order.
    nlohmann::ordered_json carte = nlohmann::ordered_json::object();
    // The client page in the practice-management product.
    std::optional<std::string> url;
    bool operator==(const CarteClientAppel&) const = default;
};

}  // namespace tarvenn::coeur
