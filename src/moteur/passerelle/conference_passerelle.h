// The conference command for the engine 1.0, which has none: the gateway follows the established calls from
// the engine's events and, asked to join them, has the engine open a fresh stream per call in the sound
// server for playback and for recording (the same devices chosen again), tells whose stream is whose (a
// device choice that fails stops the engine at its first call, which its call report then names; the real
// choice in the same order opens that call's stream first), and builds the mix there (`MixageConference`).
// The mix ends when one of its calls ends.
#pragma once

#include <sys/types.h>

#include <asio/awaitable.hpp>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>

#include "moteur/passerelle/mixage_conference.h"
#include "moteur/reponse_moteur.h"

namespace tarvenn::moteur::passerelle {

struct ReglagesConference {
    // The engine 1.0's process.
    pid_t moteur = -1;
    // Its "audio_player" and "audio_source" ("driver,device").
    std::string lecteur;
    std::string source;
    // The sound server's address; none: the session's.
    std::optional<std::string> serveur_son;
};

// The refusals, read by the user after "Conférence impossible : ".
inline constexpr const char* texte_conference_deux_appels = "il faut deux appels établis dans le moteur";
inline constexpr const char* texte_conference_sans_serveur_son =
    "le son du moteur ne passe pas par le serveur de son";
inline constexpr const char* texte_conference_deux_comptes =
    "les deux appels doivent passer par le même compte SIP";
inline constexpr const char* texte_conference_flux =
    "le moteur n'a pas ouvert le son de chaque appel dans le serveur de son";

// A device the sound server does not have (the engine fails to open it).
inline constexpr const char* peripherique_absent = "alsa,pulse:DEVICE=tarvenn-aucun-peripherique";

// True when "driver,device" reaches the sound server (its ALSA plugin, the default device or a named one).
bool passe_par_serveur_son(std::string_view peripherique);

class ConferencePasserelle {
  public:
    // Sends one request to the engine as the relay does (its rewriting included) and returns the answer.
    using Demande = std::function<asio::awaitable<ResultatCommande>(std::string, std::string)>;

    explicit ConferencePasserelle(ReglagesConference reglages) : reglages_(std::move(reglages)) {}

    // Follows the calls through one event of the engine.
    void evenement(const nlohmann::json& objet);

    // Joins the two established calls; the error is a French text. Run on the relay's worker (one request
    // at a time); the exchanges with the sound server are short and bounded.
    asio::awaitable<ResultatCommande> joindre(Demande demander);

    bool reunie() const { return mixage_ != nullptr; }

  private:
    ReglagesConference reglages_;
    // Established calls: engine id → account.
    std::map<std::string, std::string> etablis_;
    std::set<std::string> joints_;
    std::unique_ptr<MixageConference> mixage_;
};

}  // namespace tarvenn::moteur::passerelle
