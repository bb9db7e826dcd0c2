// The engine interface through which the phone core drives the SIP engine: send one command and await its
// reply, stop the engine (now or before a deadline), and answer questions about network changes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "moteur/commande_moteur.h"
#include "moteur/reponse_moteur.h"

namespace tarvenn::moteur {

class MoteurSip {
  public:
    // Releasing the engine stops it.
    virtual ~MoteurSip() = default;

    // Never blocks; the reply comes when the engine answered the batch's last command.
    virtual ReceptionReponse envoyer_commande(const CommandeMoteur& commande) = 0;
    // Asks the engine to quit; the process is killed if it does not end within a second. On the runtime's
    // thread it returns at once (the wait is a task); elsewhere it returns once the process ended.
    virtual void arreter_moteur() = 0;
    // Asks the engine to quit and blocks until it ended or `delai` passed (then kills it).
    virtual void arreter_moteur_avant(std::chrono::nanoseconds delai) = 0;
    // The engine remade its SIP connections after a network change.
    virtual bool refaire_connexions(const std::optional<std::string>& adresse_locale) = 0;
    // The engine can re-register on the new network while a call keeps ringing.
    virtual bool garder_appel_qui_sonne(const std::optional<std::string>& adresse_locale) = 0;
    // A probe of the switch's SIP flow was sent.
    virtual bool sonder_flux_sip(std::string_view aor_court, std::string_view aor) = 0;
    // The state of the network probe, compared with 1 and 2 by call supervision.
    virtual int etat_sonde_reseau() = 0;
    // The engine re-registers over fresh connections.
    virtual bool reinscrire_connexions_neuves(const std::optional<std::string>& interface) = 0;
};

}  // namespace tarvenn::moteur
