// The video room window: a GTK window with a web view on the checked room link, no command bridge, camera
// and microphone granted on the room's origin only, navigation kept on that origin (other https pages go to
// the browser), the room's end page closing it, and the hang-up and `visio_fermee` when it is destroyed.
// Every function here runs on the main thread unless said otherwise.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "cadre/application.h"
#include "commandes/repartiteur.h"
#include "visio/contexte_visio.h"

namespace tarvenn::visio {

inline constexpr const char* label_fenetre_visio = "visio";
inline constexpr const char* titre_fenetre_visio = "Visio — Tarvenn Phone";

// Opens the room of `lien` (checked), destroying a room window already open. None, or the French refusal.
// `application` gives the web context (none: WebKit's default one).
std::optional<std::string> ouvrir_fenetre_visio(cadre::Application* application,
                                                ContexteVisioPartage contexte, const std::string& lien,
                                                const std::optional<std::string>& appel, bool audio_seul);

// Destroys the room window (from any thread, through the main loop) and marks the room closed whatever its
// generation. None, or the French failure.
asio::awaitable<std::optional<std::string>> fermer_salle_visio(ContexteVisioPartage contexte);

// Whether a room window exists now (main thread).
bool fenetre_visio_existe();

// Registers `ouvrir_salle_visio`, `salle_visio_ouverte` and `fermer_salle_visio`.
void enregistrer_commandes_salle_visio(commandes::Repartiteur& repartiteur, ContexteVisioPartage contexte,
                                       cadre::Application* application);

}  // namespace tarvenn::visio
