// The control client: one task per connection to the engine's control port. It writes one request at a time
// (but the stop, written at once, after which nothing more is), matches each response to its token, sends the
// engine's events on, and at the link's end answers every waiting requester once and reports `MoteurArrete`
// once.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "execution/runtime.h"
#include "moteur/canal.h"
#include "moteur/commande_moteur.h"
#include "moteur/evenement_moteur.h"

namespace tarvenn::moteur {

using EmetteurEvenements = Emetteur<EvenementMoteur>;
using RecepteurEvenements = Recepteur<EvenementMoteur>;

// Runs the connection `flux` until the link ends (end of data, read or write failure, framing error, or every
// sender of `commandes` gone).
asio::awaitable<void> client_controle(asio::ip::tcp::socket flux, RecepteurCommandes commandes,
                                      EmetteurEvenements evenements);

// Pushes one event; silently dropped when its reader is gone.
void envoyer_evenement(const EmetteurEvenements& evenements, EvenementMoteur evenement);

// Both ends the rest of the program keeps for one connection.
struct LiaisonControle {
    EmetteurCommandes commandes;
    RecepteurEvenements evenements;
};

// Creates the two queues and starts `client_controle` on the runtime for the connected socket `flux`.
LiaisonControle lancer_client_controle(execution::Runtime& runtime, asio::ip::tcp::socket flux);

}  // namespace tarvenn::moteur
