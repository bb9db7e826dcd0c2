// Call quality from the engine's audio statistics (moteur/diagnostic_audio.h reads them): how one reading
// updates a call's packet counts, its silence mark, its measures (loss, jitter, round trip) and its quality.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "coeur/appel.h"
#include "coeur/coeur.h"
#include "moteur/diagnostic_audio.h"
#include "moteur/reponse_moteur.h"

namespace tarvenn::suivi {

// Applies a reading taken at `maintenant_ms` (wall clock) to the call: the first reading only starts the
// silence mark; later ones move it on new packets and, unless RTCP measures are less than 6 s old, compute
// the loss percentage, the measures and the quality.
void appliquer_releve(coeur::Appel& appel, const moteur::ReleveAudio& releve, std::int64_t maintenant_ms);

// The loss percentage with one decimal: min(round(perte × 1000 / total), 1000) / 10.
double pourcentage_perte(double perte, double total);

// Awaits the engine's reply to `DiagnosticAudio` for at most 2 s, then applies it to the call with engine id
// `id_moteur` (ended calls included) and publishes. A missing, failed or unreadable reply changes nothing.
asio::awaitable<void> relever_mesures_appels(moteur::ReceptionReponse reponse, coeur::CoeurPartage c,
                                             std::string id_moteur);

}  // namespace tarvenn::suivi
