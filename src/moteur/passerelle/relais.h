// The gateway's relay between the program's control link and the engine's: its wire (relais.cpp) carries the
// two links, and a set of rules handed to it (for the engine 1.0, regles_moteur10.h) rewrites the requests
// and completes the events; fil_relais.h is what each half offers the other.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "moteur/passerelle/fil_relais.h"
#include "moteur/passerelle/parametres_relais.h"

namespace tarvenn::moteur::passerelle {

// Which side ended the relay.
enum class FinRelais { client, moteur };

// Serves one connection of the program (`client`) against the engine's control link (`moteur`) until one of
// them ends, with the rules `regles` makes for this wire. When the program's side ends first the rules stop
// the engine as the program's own "quit" does (its calls hung up on the wire first), and the engine is given
// `delai_quitter` to close its link; when the engine's side ends, what is owed to
// the program is written before its link is closed, so that the program sees the engine stop. Run it on one
// thread or one strand.
asio::awaitable<FinRelais> relayer(asio::ip::tcp::socket client, asio::ip::tcp::socket moteur,
                                   ParametresRelais parametres, FabriqueRegles regles);

}  // namespace tarvenn::moteur::passerelle
