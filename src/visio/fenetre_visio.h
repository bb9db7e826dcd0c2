// The video room window: the room page of a checked link in a window of the framework, with no command
// bridge, camera and microphone granted on the room's origin only, navigation kept on that origin (other
// https pages go to the browser), the room's end page closing it, and the hang-up and `visio_fermee` when it
// is destroyed. The window itself belongs to the framework; this module holds the room's rules and hooks.
// Every function here runs on the main thread unless said otherwise.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadre/hote_fenetres.h"
#include "commandes/repartiteur.h"
#include "visio/contexte_visio.h"

namespace tarvenn::visio {

inline constexpr const char* label_fenetre_visio = "visio";
inline constexpr const char* titre_fenetre_visio = "Visio — Tarvenn Phone";

// What the room window does with a navigation of its page to `uri`.
enum class SuiteNavigationSalle {
    suivre,      // the room's own origin
    fin,         // the room's end page ("/v/fin", trailing slashes aside) on its origin: the room is over
    navigateur,  // another https page: shown by the browser, the room stays
    refuser,     // anything else: the room stays
};
SuiteNavigationSalle suite_navigation_salle(std::string_view origine_salle, std::string_view uri);

// Whether the room page, now at `uri_page`, may have what it asks for: microphone and camera, on the room's
// own origin only; never the screen or anything else.
bool permission_salle(std::string_view origine_salle, cadre::GenrePermission genre,
                      std::string_view uri_page);

// Opens the room of `lien` (checked), destroying a room window already open, the established calls among
// `tenir` held for it (ouvrir_en_tenant). None, or the French refusal. `fenetres` none (a run without
// windows): the room cannot open.
std::optional<std::string> ouvrir_fenetre_visio(cadre::HoteFenetres* fenetres, ContexteVisioPartage contexte,
                                                const std::string& lien,
                                                const std::optional<std::string>& appel, bool audio_seul,
                                                const std::vector<std::string>& tenir = {});

// Destroys the room window (from any thread, through the main loop) and marks the room closed whatever its
// generation. None, or the French failure.
asio::awaitable<std::optional<std::string>> fermer_salle_visio(ContexteVisioPartage contexte,
                                                               cadre::HoteFenetres* fenetres);

// Registers `ouvrir_salle_visio`, `salle_visio_ouverte` and `fermer_salle_visio`.
void enregistrer_commandes_salle_visio(commandes::Repartiteur& repartiteur, ContexteVisioPartage contexte,
                                       cadre::HoteFenetres* fenetres);

}  // namespace tarvenn::visio
