// The contract between the command bridge of the windows (or banc) and the program's command dispatcher.
// A request names a command and carries its body; exactly one answer goes back through the reply handle.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commun/json.h"

namespace tarvenn::cadre {

// JSON as the bridge carries it: members keep the order in which they were written.
using commun::Json;

// The body of a request: normally a JSON value (an object of named arguments), or raw bytes.
using CorpsCommande = std::variant<Json, std::vector<std::uint8_t>>;

struct RequeteCommande {
    std::string fenetre;  // label of the calling window ("main", "mini"), or "banc"
    std::string commande;
    CorpsCommande corps;
};

// Success: the command's JSON value (null when it has none). Failure: the text shown to the user.
using ReponseCommande = std::expected<Json, std::string>;

// Called exactly once, from any thread.
using Repondeur = std::function<void(ReponseCommande)>;

class PorteCommandes {
  public:
    virtual ~PorteCommandes() = default;
    // True when the command is known: its answer then goes through `repondre`, now or later.
    // False when it is not: nothing was sent, and the caller answers with texte_commande_inconnue.
    virtual bool traiter(RequeteCommande requete, Repondeur repondre) = 0;
    // The most bytes a request of `commande` may take as the bridge receives it (its name and its body as
    // sent), checked before the body is read; none: no bound of its own.
    virtual std::optional<std::size_t> taille_max_requete(std::string_view /*commande*/) const {
        return std::nullopt;
    }
};

inline std::string texte_requete_trop_longue(std::string_view commande, std::size_t taille_max) {
    return "Requête " + std::string(commande) + " trop longue (" + std::to_string(taille_max) +
           " octets au plus).";
}

inline std::string texte_commande_inconnue(const std::string& commande) {
    return "Command " + commande + " not found";
}

}  // namespace tarvenn::cadre
