// The station's answering lines ("Mes lignes"): listing them and switching one on or off at the endpoint
// derived from the pairing address, with the station's Basic authorization only and messages of their own.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standard/appairage.h"

namespace tarvenn::standard {

struct BasculeLigne {
    std::string etablissement;
    bool active = false;
};

// The line endpoint and the station's account, or the French refusal.
std::expected<std::pair<std::string, moteur::CompteStandard>, std::string> base_api_standard(
    ClientStandard& s);

std::string message_erreur_standard(uint16_t statut);

// The lines of an answer body: an array, or an object whose `lignes` member is one.
std::expected<std::vector<LignePoste>, std::string> lire_reponse_lignes(std::string_view corps);

// GET (no switch) or POST (a switch) on the endpoint.
asio::awaitable<std::expected<std::vector<LignePoste>, std::string>> requete_lignes_standard(
    std::string endpoint, ClientHttp client, moteur::CompteStandard compte,
    std::optional<BasculeLigne> bascule);

asio::awaitable<std::expected<commun::Json, std::string>> lignes_poste(ClientStandardPartage s);
// After a successful switch the directory is read again (its outcome does not change the answer).
asio::awaitable<std::expected<commun::Json, std::string>> basculer_ligne_poste(ClientStandardPartage s,
                                                                               std::string etablissement,
                                                                               bool active);

}  // namespace tarvenn::standard
