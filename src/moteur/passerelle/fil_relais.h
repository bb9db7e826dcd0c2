// The two halves of the gateway's relay. The wire (relais.cpp) carries bytes: it reads the program's requests
// and the engine's answers and events, writes requests to the engine in batches and matches their answers,
// runs one piece of work at a time (a request of the program, or a follow-up the rules asked for), and shuts
// both links down. The rules of one engine version (for the engine 1.0, regles_moteur10.h) decide what each
// request becomes on the engine's link and what the program hears of the engine; they reach the links only
// through `FilRelais`, and the wire knows them only as `ReglesRelais`, made by whoever starts the relay.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "moteur/passerelle/conference_passerelle.h"
#include "moteur/passerelle/trace_sip.h"
#include "moteur/reponse_moteur.h"

namespace tarvenn::moteur::passerelle {

// What the wire offers the rules.
class FilRelais {
  public:
    // A piece of work the rules hand back to the wire, run in turn with the program's requests.
    using Suite = std::function<asio::awaitable<void>()>;

    virtual ~FilRelais() = default;

    // Several requests in one write (the engine handles them in order, with nothing of ours in between);
    // their answers in the same order. Each fails with "le moteur ne répond pas" when the engine takes too
    // long, "moteur SIP arrêté" once its link ended.
    virtual asio::awaitable<std::vector<ResultatCommande>> demander_lot(std::vector<RequeteLot> lot) = 0;
    // Waits until everything written to the engine so far has left for it, its link ended, or the part of
    // the engine's stop time that the sound removal may take has passed (an engine that no longer reads).
    virtual asio::awaitable<void> attendre_envoi_au_moteur() = 0;
    // One event for the program, written after everything written to it so far.
    virtual void dire_au_programme(std::string charge) = 0;
    // Work run by the wire's worker once the current work ends: before everything waiting when `en_tete`,
    // after it otherwise.
    virtual void suivre(Suite suite, bool en_tete) = 0;
    // Work queued after `delai`, unless the relay is ending by then.
    virtual void suivre_apres(std::chrono::milliseconds delai, Suite suite) = 0;
    // Work started at once beside the worker, for a wait on the other side of the engine that must not hold
    // the program's requests back; what it asks of the engine it queues with `suivre`. The relay outlives it,
    // so it must end soon once `ferme()` or `moteur_fini()`; nothing is started once the relay closed.
    virtual void lancer(Suite travail) = 0;
    // The engine's link ended; the relay closed both links.
    virtual bool moteur_fini() const = 0;
    virtual bool ferme() const = 0;
    // Where the rules' own timers run.
    virtual asio::any_io_executor executeur() const = 0;

    asio::awaitable<ResultatCommande> demander(std::string commande, std::string params);
};

// What the wire asks of the rules. Every call comes from the wire's one thread or strand.
class ReglesRelais {
  public:
    virtual ~ReglesRelais() = default;

    // The links are up: work the rules want done before the program's first request.
    virtual void demarrer() = 0;
    // A request of the program just read, before it waits its turn: what must take effect at once.
    virtual void requete_lue(const std::string& commande, const std::string& params) = 0;
    // A request of the program ("command" and "params") in its turn, the answer it gets.
    virtual asio::awaitable<ResultatCommande> traiter(const std::string& commande,
                                                      const std::string& params) = 0;
    // An event of the engine (its `event` member true) and its text as read.
    virtual void evenement(const nlohmann::json& objet, const std::string& charge) = 0;
    // Something the engine's SIP trace showed, in the order it was seen.
    virtual void observer(const ObservationSip& observation) = 0;
};

// Makes the rules of one relay over its wire (which outlives them).
using FabriqueRegles = std::function<std::unique_ptr<ReglesRelais>(FilRelais& fil)>;

}  // namespace tarvenn::moteur::passerelle
