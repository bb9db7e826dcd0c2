// Incoming video calls: the endless task that long-polls the switch's list of calls offered to this station,
// turns it into the list the interface shows, answers "occupe" while the station is busy, writes the calls
// that went away unanswered to the history as missed and announces new ones; and the two commands' bodies.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "standard/client_standard.h"
#include "visio/contexte_visio.h"

namespace tarvenn::visio {

inline constexpr const char* titre_appel_video = "Appel vidéo";
inline constexpr std::chrono::seconds attente_sans_lien{60};
inline constexpr std::chrono::seconds pause_initiale{5};
inline constexpr std::chrono::seconds pause_max{120};
inline constexpr std::chrono::seconds pause_reponse_rapide{3};
inline constexpr uint32_t attente_longue_s = 25;

// GET /postes/visio/entrants?attendre={min(attente, 25)}; unreadable elements are skipped.
asio::awaitable<std::expected<std::vector<VisioEntrante>, standard::ErreurStandard>>
demander_visios_entrantes(standard::ClientHttp client, standard::LienStandard lien, uint32_t attente_s);

// Applies the switch's list: busy answers, the shown list, missed calls, the event and the announcement.
// `generation`: the record's wipe generation when the list was asked for; a list asked for before an account
// wipe is dropped.
asio::awaitable<void> traiter_visios_entrantes(std::vector<VisioEntrante> liste,
                                               ContexteVisioPartage contexte, standard::LienStandard lien,
                                               std::optional<uint64_t> generation = std::nullopt);
// The record's wipe generation.
uint64_t generation_visios(coeur::Coeur& c);

// A phone call is in progress (dialling, established, on hold or being transferred) among the visible calls.
bool appel_telephonique_actif(coeur::Coeur& c);
// The stations of the peers of the phone calls in progress, in call order.
std::vector<std::string> interlocuteur_actif(coeur::Coeur& c);

std::vector<VisioEntrante> lister_visios_entrantes(coeur::Coeur& c);
// The JSON array of the event and of the command `visio_entrants`.
Json json_visios_entrantes(const std::vector<VisioEntrante>& liste);
// Refreshes the video ringing, then emits `visio_entrants` with the current list.
void publier_visios_entrantes(const ContexteVisio& contexte);

// The wait after a failed poll with status `statut` (none: transport) while the ordinary pause is `pause`;
// the pause doubles (at most 120 s) whatever the wait was.
std::chrono::seconds attente_apres_echec(std::optional<uint16_t> statut, std::chrono::seconds& pause);

// The background task: runs for the life of the process.
asio::awaitable<void> attendre_visios_entrantes(ContexteVisioPartage contexte);

}  // namespace tarvenn::visio
