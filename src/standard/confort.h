// The station's comfort settings told to the switch: do-not-disturb (for some minutes or until switched
// off) and forwarding unanswered calls to the user's mobile, sent as one request whose outcome the snapshot
// shows under `confort`.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "coffre/ecrivain_differe.h"
#include "standard/client_standard.h"

namespace tarvenn::standard {

// The whole minutes left before the deadline as the switch takes them: 1 below one second, else the
// seconds (rounded toward zero) over 60 rounded up, 720 at most.
uint32_t minutes_pause(int64_t maintenant_ms, int64_t echeance_ms);

// The request body {pause, renvoi} and the signature of the four settings.
struct DemandeConfort {
    nlohmann::json corps;
    std::string signature;
};
DemandeConfort demande_confort(const Reglages& reglages, int64_t maintenant_ms);

// Switches do-not-disturb on or off here, for the outside account's engine, and at the switch, and publishes
// the snapshot, all before it returns. The save of reglages.json goes to the core's writer (coeur.h), which
// does it on the blocking pool, never in the caller's thread when the core has a runtime; its rank, taken
// with the change, keeps an earlier change from landing over a later one. A failed save is logged and leaves
// the pause in force; `fin`, when given, receives the save's result on the writer's thread.
void regler_ne_pas_deranger(ClientStandardPartage s, bool actif, std::optional<uint32_t> minutes,
                            coffre::EcrivainDiffere::Fin fin = {});

// Starts one request when the settings changed since the last one handed over, or when forced. While the
// settings are defaults standing in for a reglages.json that did not read, they are told to the switch only
// when `par_l_utilisateur`: the user has just changed the pause or the forwarding, and what the window shows
// is then what the user asked for.
void appliquer_confort(ClientStandardPartage s, bool forcer, bool par_l_utilisateur = false);

// The pause before a failed comfort request is sent again, after `echecs` failures in a row: 5 s doubling
// up to 600 s; at least a minute when the switch answered 429.
std::chrono::milliseconds pause_avant_renvoi_confort(uint32_t echecs, bool trop_d_essais);

// Sends the request (the `numero`-th handed over) on a private 8 s client and records the outcome in
// `confort`. A failure sends the settings of that moment again after `pause_avant_renvoi_confort`, on the
// core's clock, unless another request went out meanwhile: the switch ends up holding what the user set.
asio::awaitable<void> envoyer_confort(ClientStandardPartage s, LienStandard lien, std::string url,
                                      nlohmann::json corps, std::string signature, uint64_t numero);

}  // namespace tarvenn::standard
