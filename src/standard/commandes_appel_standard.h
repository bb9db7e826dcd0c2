// The interface commands that ask the switch about a call or act on calls through it: the caller's card and
// client record, the reply to a client, conference participants, parking and the parked calls.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "coeur/appel.h"
#include "standard/executeur_requetes.h"

namespace tarvenn::standard {

using ResultatApi = std::expected<ReponseApi, std::string>;

// The `appel` (or `historique`) pair then, when valid, the `organisation` pair; "Appel inconnu." or
// "Fiche inconnue.".
std::expected<PairesRequete, std::string> paires_identification(
    coeur::Coeur& c, const std::optional<std::string>& id, const std::optional<std::string>& historique,
    const std::optional<std::string>& organisation);

// True when a call with that id exists, is still open and came through the switch.
bool appel_etabli_via_standard(const std::vector<coeur::Appel>& appels, std::string_view id);

// The engine call id to name in a conference or park request (none when the request goes without it), or
// the refusal.
std::expected<std::optional<std::string>, std::string> appel_via_standard(coeur::Coeur& c,
                                                                          std::string_view id);

asio::awaitable<ResultatApi> demander_fiche_appel(ClientStandardPartage s, std::string chemin,
                                                  std::optional<std::string> id,
                                                  std::optional<std::string> historique,
                                                  std::optional<std::string> organisation);
asio::awaitable<ResultatApi> repondre_client(ClientStandardPartage s, std::optional<std::string> id,
                                             std::optional<std::string> historique,
                                             std::optional<std::string> organisation,
                                             std::optional<nlohmann::json> corps);
asio::awaitable<ResultatApi> conference_ajouter(ClientStandardPartage s, std::string id, std::string cible);
asio::awaitable<ResultatApi> conference_annuler(ClientStandardPartage s);
asio::awaitable<ResultatApi> parquer(ClientStandardPartage s, std::string id, std::optional<uint8_t> place);
asio::awaitable<ResultatApi> parcage(ClientStandardPartage s);

}  // namespace tarvenn::standard
