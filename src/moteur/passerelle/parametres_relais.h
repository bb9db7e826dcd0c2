// The relay's settings, read by its wire (the engine's answer and quit delays, the trace it follows) and by
// its rules (the trust file, the transfer checks, the sound slots).
#pragma once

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
    // How long removing the sound server's modules may take when the program asks the engine to quit: a part
    // of the second the program gives the engine to end before it kills it.
    std::chrono::milliseconds delai_sons_quitter{400};
    // The engine's SIP trace (dialog tags, open INVITE transactions, what the relay follows on the wire) and
    // the reading of what it has written so far; none when the engine's output is not read (a transfer then
    // never names the consultation, and holds and ends are known from the engine's events alone).
    std::shared_ptr<TraceSip> trace;
    std::function<void()> lire_trace;
    // Raised whenever the trace has read more: the relay then acts on what it observed.
    std::shared_ptr<execution::SignalReveil> trace_lue;
    // How long a transfer waits for an open INVITE transaction of its call (a hold or resume) to end.
    std::chrono::milliseconds attente_invite{3000};
    // How long the other side may take to answer a re-INVITE of the engine that the program waits on (a hold,
    // a resume) before it counts as gone: a phone answers those by itself, within a few hundred milliseconds.
    std::chrono::milliseconds reponse_reinvite{8000};
    // How often a held call (by either side), silent on the wire, is checked with a re-INVITE (the next
    // check this long after the previous one's answer), and how long the check's answer is awaited before
    // the other side counts as gone: as long as a live call goes without the other side's voice, so that a
    // phone out of reach for less keeps its call. The other side's departure is known within both.
    std::chrono::milliseconds veille_tenu{15000};
    std::chrono::milliseconds tolerance_tenu{30000};
    // How often the switch of a short-interval account is probed, and how long its answer may take: a switch
    // that stops answering is known within about three steps, one back within a step.
    std::chrono::milliseconds pas_veille_standard{2000};
    std::chrono::milliseconds reponse_veille_standard{1000};
    // The calls' sound slots on the sound server, when the engine's sound goes through one: the conference
    // is built there. None: the conference is refused with `texte_conference_impossible`.
    std::shared_ptr<SonsAppels> sons;
};

}  // namespace tarvenn::moteur::passerelle
