// The client found by caller identification for a call: its card as the identification link reads it, kept
// as the JSON object written to the interface, and the card's address.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarvenn::coeur {

struct ClientAppelant {
    // The card written for the interface (nom, prenom, agence, dernierContrat, …), in its own order.
    nlohmann::ordered_json carte = nlohmann::ordered_json::object();
    // The client page in the practice-management product.
    std::optional<std::string> url;
    bool operator==(const ClientAppelant&) const = default;
};

}  // namespace tarvenn::coeur
