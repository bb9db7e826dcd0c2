// The video room's state outside the window itself: whether a room holds the microphone, the generations
// that keep an old window from closing a newer one's state, the check that no phone call is under way, the
// opening that holds the calls for the room and gives them back when it fails, and the hang-up of the
// current video call when the room goes away or the application exits (1.5 s at most).
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "execution/runtime.h"
#include "visio/contexte_visio.h"

namespace tarvenn::visio {

inline constexpr std::chrono::milliseconds limite_raccrocher{1500};

// `ouverte` of the room state, under its own lock. What the core's microphone refusals read.
bool visio_tient_micro(coeur::Coeur& c);
bool salle_visio_ouverte(coeur::Coeur& c);

// Sets `ouverte` to false when `verifier` is false or `generation` is the current one.
void fermer_fenetre_visio(coeur::Coeur& c, bool verifier, uint64_t generation);

// A new room window: the next generation, `ouverte` true. Returns that generation.
uint64_t nouvelle_generation_visio(coeur::Coeur& c);

// The refusal text when a visible call is dialling, established, or being transferred to a target; an
// established call among `tenir` (those the room is to hold) does not block.
std::optional<std::string> refus_appel_telephonique(coeur::Coeur& c,
                                                    const std::vector<std::string>& tenir = {});

// Opening the room with `ouvrir` (none, or its French failure) once the established calls among `tenir` are
// held, in one intent: a refusal holds nothing; a failure takes back the calls held for it and says so after
// the failure's text.
std::optional<std::string> ouvrir_en_tenant(coeur::Coeur& c, const std::vector<std::string>& tenir,
                                            const std::function<std::optional<std::string>()>& ouvrir);

// Emits `visio_fermee` with the call identifier (or null).
void signaler_visio_fermee(const ContexteVisio& contexte, const std::optional<std::string>& appel);

// Hangs up the current video call, if any; gives up after 1.5 s on the core's clock. Never fails.
asio::awaitable<void> raccrocher_visio(ContexteVisioPartage contexte);

// For the application's exit: runs the hang-up on the runtime and waits for it (about 1.5 s at most). Call
// it from outside the runtime's threads (the main thread's exit handler); what it emits is only posted.
void raccrocher_visio_a_la_sortie(ContexteVisioPartage contexte, execution::Runtime& runtime);

}  // namespace tarvenn::visio
