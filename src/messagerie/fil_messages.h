// The loops that keep the station thread current: the own organisation's thread read in a loop (long polls
// while the interface is visible, every 45 s otherwise, backing off after errors, re-registering the SIP
// account when the switch answers again), and one follower per further organisation the station sees.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "messagerie/outils_messagerie.h"

namespace tarvenn::messagerie {

inline constexpr uint32_t attente_longue_s = 25;
inline constexpr const char* texte_messages_illisibles = "Messages du standard illisibles.";

// The query of one read: apres (with a cursor), attendre (at most 25), limite=200, organisation, appareil
// (only a valid device identifier).
std::string requete_messages(const std::optional<std::string>& curseur, uint32_t attendre,
                             const std::optional<std::string>& organisation, const std::string& appareil);

// One read of a thread.
asio::awaitable<std::expected<ReponseMessages, ErreurStandard>> demander_messages_poste(
    LienStandard lien, std::optional<std::string> curseur, uint32_t attendre,
    std::optional<std::string> organisation, std::string appareil, standard::ClientHttp client);

// The organisations that need a follower of their own (state locked by the callee).
std::vector<std::string> lister_organisations_suivies(coeur::Coeur& c);

// The wait after an error of the own thread (401: 600 s, 404: 900 s, 429: 60 s, else the error wait) or of
// a follower (401 and 403: 600 s); the error wait then doubles up to 120 s.
std::chrono::milliseconds attente_apres_erreur(const std::optional<uint16_t>& statut, bool suiveur,
                                               std::chrono::milliseconds& attente_erreur);

// The background task of the own organisation's thread; runs for the life of the program.
asio::awaitable<void> suivre_fil_messages(ClientStandardPartage s);

// The follower of organisation `organisation`; ends when the organisation is no longer followed.
asio::awaitable<void> suivre_fil_organisation(ClientStandardPartage s, std::string organisation);

}  // namespace tarvenn::messagerie
