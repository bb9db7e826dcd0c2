// The video call commands: gestures on a call (shared with the room hang-up), calling a colleague in video,
// following a call, the channels that reach a client and the room invitation sent to a client; each a thin
// layer over one endpoint of the phone API under /postes/visio/.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commandes/repartiteur.h"
#include "visio/contexte_visio.h"
#include "visio/geste_visio.h"

namespace tarvenn::visio {

using ResultatJsonVisio = std::expected<Json, standard::ErreurStandard>;

// A gesture with its local rules: a second "raccrocher" answered here, offers dropped before the request,
// "occupe" refused with 404 sent again as "refuser", the current call forgotten when it is over.
asio::awaitable<ResultatVisio> appliquer_geste_visio(ContexteVisioPartage contexte, std::string appel,
                                                     std::string geste);

// Clears the current video call when it is `appel`.
void oublier_visio_courante(coeur::Coeur& c, const std::string& appel);

asio::awaitable<ResultatVisio> visio_appeler(ContexteVisioPartage contexte, std::string cible,
                                             std::optional<std::string> organisation);
asio::awaitable<ResultatVisio> visio_etat(ContexteVisioPartage contexte, std::string id,
                                          std::optional<uint8_t> attendre, std::optional<std::string> etat);
// {fiche, sms, email, raison}.
asio::awaitable<ResultatJsonVisio> visio_canaux(ContexteVisioPartage contexte, std::string numero,
                                                std::optional<std::string> organisation);
// {lienMembre, lienInvite, issue, message}.
asio::awaitable<ResultatJsonVisio> visio_client(ContexteVisioPartage contexte, std::string numero,
                                                std::string canal, std::optional<std::string> organisation);

// Registers `visio_entrants`, `relire_visio`, `visio_appeler`, `visio_geste`, `visio_etat`, `visio_canaux`
// and `visio_client`.
void enregistrer_commandes_visio(commandes::Repartiteur& repartiteur, ContexteVisioPartage contexte);

}  // namespace tarvenn::visio
