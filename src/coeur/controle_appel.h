// Commands on one call: answer (the calls in progress held first), hang up or refuse, hold and resume (a
// conference as one; a call taken back holds the others), mute, keypad tones, and the shared
// routines that find an open call, decide a hang-up and check the video room before a call is taken back.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coeur/coeur.h"

namespace tarvenn::coeur {

inline constexpr const char* texte_appel_termine = "Cet appel est déjà terminé.";
inline constexpr const char* texte_appel_inconnu_moteur = "Appel inconnu du moteur.";
inline constexpr const char* texte_pas_etabli = "Appel pas encore établi.";
inline constexpr const char* texte_pas_decroche_attente =
    "L'appel n'est pas encore décroché : il ne se met pas en attente.";
inline constexpr const char* texte_dtmf_en_attente =
    "L'appel est en attente : reprenez-le pour envoyer des touches.";
inline constexpr const char* texte_dtmf_pas_decroche =
    "L'appel n'est pas encore décroché : décrochez pour envoyer des touches.";
inline constexpr const char* texte_decrocher_sortant =
    "C'est votre appel qui sonne chez votre correspondant : il n'y a rien à décrocher.";
inline constexpr const char* texte_decrocher_en_attente = "L'appel est en attente : reprenez-le.";
inline constexpr const char* texte_pas_decroche_reprise =
    "L'appel n'est pas encore décroché : il n'y a rien à reprendre.";

// The first open call with this id, or "Cet appel est déjà terminé.".
std::expected<Appel*, std::string> trouver_appel_ouvert(std::vector<Appel>& appels, std::string_view id);

// The hang-up of one call: deferred until the engine's id arrives, 486 Busy for a ringing call, else a
// plain hang-up. Changes only the call's marks. Called with the state locked.
std::expected<Effets, std::string> raccrocher_appel(std::vector<Appel>& appels, std::string_view id);

// Mutes or unmutes one call (any phase). Called with the state locked.
std::expected<Effets, std::string> appliquer_muet(TableAppels& table, std::string_view id, bool actif);

// Refuses to take a held call back while a video room holds the microphone, unless its number is an
// emergency number. Call it without the state lock (it builds a snapshot).
std::optional<std::string> refus_visio_reprise(Coeur& c, std::string_view id);

// The whole operations (lock, decide, unlock, run the effects, publish); none or the French text.
std::optional<std::string> decrocher_appel(Coeur& c, std::string_view id);
std::optional<std::string> raccrocher(Coeur& c, std::string_view id);
std::optional<std::string> mettre_en_attente(Coeur& c, std::string_view id, bool active);
std::optional<std::string> rendre_muet(Coeur& c, std::string_view id, bool actif);
std::optional<std::string> envoyer_dtmf(Coeur& c, std::string_view id, std::string_view touches);

// The account the calls go through is wiped (another account signs in): every open call is hung up through
// the running engine as the user's hang-up does (a ringing one refused with 486 Busy, a dialled one
// cancelled, an answered or held one ended), the engine's answers awaited at most `attente` in all, and the
// user told who the calls were with. Their ends reach the core as the engine reports them. Call it with no
// lock held, from a thread that may block (never the runtime's).
void raccrocher_appels_du_compte(Coeur& c, std::chrono::milliseconds attente);
// Once that account's engine is stopped: the calls still open end here (their history lines and practice
// events, sealed under the key in force), and every call leaves the table, so that none is shown, nor noted
// open, for the next account. Published.
void retirer_appels_du_compte(Coeur& c);

// Something else is about to take the microphone (the video room): holds, in one decision, the live calls
// among `ids` (a conference whole) and hands back the ids of the calls it put on hold. Calls ended, ringing
// or already held are left as they are.
std::vector<std::string> tenir_appels(Coeur& c, const std::vector<std::string>& ids);
// What took the microphone did not go through: the calls among `ids` still on hold are taken back, unless
// another call is live by now (the user is with that one). Hands back what tells the user which calls come
// back ("L'appel avec … reprend."), none when none does.
std::optional<std::string> rendre_appels_tenus(Coeur& c, const std::vector<std::string>& ids);

}  // namespace tarvenn::coeur
