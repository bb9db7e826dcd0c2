// The gateway's relay between the program's control link and the engine 1.0's: its wire (relais.cpp) carries
// the two links, and the engine 1.0's rules (regles_moteur10.h) rewrite the requests and complete the events;
// fil_relais.h is what each half offers the other.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "execution/signaux.h"
#include "moteur/passerelle/trace_sip.h"

namespace tarvenn::moteur::passerelle {
class SonsAppels;
}

namespace tarvenn::moteur::passerelle {

struct ParametresRelais {
    // The trust file for TLS accounts; the system's authorities when none.
    std::optional<std::filesystem::path> fichier_ca;
    std::chrono::milliseconds delai_tls{5000};
    // After a failed transfer, how often and how many times to look whether the engine dropped the call.
    std::chrono::milliseconds pas_fin_transfert{500};
    int verifications_fin_transfert = 10;
    // How long the engine may take to answer one request before the request fails.
    std::chrono::milliseconds delai_reponse{10000};
    // How long the engine may take to close its link after "quit" when the program's link ended.
    std::chrono::milliseconds delai_quitter{1000};
    // The engine's SIP trace (dialog tags, open INVITE transactions, what the relay follows on the wire) and
    // the reading of what it has written so far; none when the engine's output is not read (a transfer then
    // never names the consultation, and holds and ends are known from the engine's events alone).
    std::shared_ptr<TraceSip> trace;
    std::function<void()> lire_trace;
    // Raised whenever the trace has read more: the relay then acts on what it observed.
    std::shared_ptr<execution::SignalReveil> trace_lue;
    // How long a transfer waits for an open INVITE transaction of its call (a hold or resume) to end.
    std::chrono::milliseconds attente_invite{3000};
    // The calls' sound slots on the sound server, when the engine's sound goes through one: the conference
    // is built there. None: the conference is refused with `texte_conference_impossible`.
    std::shared_ptr<SonsAppels> sons;
};

// The gateway's answer to the conference command where the engine's sound does not go through a
// pulse-compatible sound server: the engine 1.0 cannot join calls itself (it has no such command and no
// mixing module), so the calls stay apart and the program is told so in French.
inline constexpr const char* texte_conference_impossible =
    "ce moteur SIP ne sait pas réunir les appels en conférence";

// Which side ended the relay.
enum class FinRelais { client, moteur };

// Serves one connection of the program (`client`) against the engine's control link (`moteur`) until one of
// them ends. When the program's side ends first the engine is asked to quit (and given `delai_quitter` to
// close its link); when the engine's side ends, what is owed to the program is written before its link is
// closed, so that the program sees the engine stop. Run it on one thread or one strand.
asio::awaitable<FinRelais> relayer(asio::ip::tcp::socket client, asio::ip::tcp::socket moteur,
                                   ParametresRelais parametres);

}  // namespace tarvenn::moteur::passerelle
