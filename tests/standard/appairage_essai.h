// The switch's pairing answer the tests that pair a station through banc start from: the firm "Cabinet
// Hoarau", station "p-12" ("Accueil") registering at 127.0.0.1:5070, no optional section.
#pragma once

#include <nlohmann/json.hpp>

namespace tarvenn::standard {

inline nlohmann::json appairage_essai() {
    return {{"version", 1},
            {"cabinet", "Cabinet Hoarau"},
            {"serveur", "127.0.0.1:5070"},
            {"identifiant", "p-12"},
            {"motDePasse", "s3cret"},
            {"libelle", "Accueil"},
            {"transfertsSeulement", nullptr},
            {"chiffrement", nullptr},
            {"annuaire", nullptr},
            {"reseau", nullptr},
            {"dorsaline", nullptr}};
}

}  // namespace tarvenn::standard
