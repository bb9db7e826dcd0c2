// The watch over the switch an account registers with, which the engine 1.0 does not keep: it notices a switch
// that stopped answering only at its next registration refresh plus 32 s, a TCP connection the switch dropped
// (the switch restarted, its registrations gone) not at all until that refresh, and after a failure it waits
// 30 s or more before it tries again. The gateway asks the switch itself, every few seconds, over the account's
// transport (an OPTIONS request over UDP, or over a TCP connection of its own to the switch): any SIP answer
// counts; a closed port, a dropped connection or two probes in a row unanswered count as lost. The program is
// told of the loss as a failed registration, and the account is registered again as soon as the switch
// answers again.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "moteur/passerelle/comptes_passerelle.h"

namespace tarvenn::moteur::passerelle {

// What one probe of the switch gave.
enum class IssueSonde {
    // A SIP answer came, whatever its status.
    repondue,
    // Nothing came within the probe's time.
    sans_reponse,
    // The switch's port is closed (a connection refused, or the system's report of a closed UDP port).
    refusee,
    // The TCP connection to the switch was closed or reset by the other side.
    coupee,
};

enum class ActionVeille { rien, annoncer_perte, reinscrire };

// The reachability of one switch, from its probes. A switch is judged only once it answered a probe (one that
// never answers them is never declared lost by them); then a closed port or a dropped connection makes it lost
// at once, two probes in a row unanswered too; once lost, the first answer asks for the account's
// registration again.
class VeilleJoignabilite {
  public:
    ActionVeille apres_sonde(IssueSonde issue);
    bool perdu() const { return perdu_; }
    // The reason told the program with the loss, in the engine's words ("Connection timed out"…).
    const std::string& raison_perte() const { return raison_; }

  private:
    bool arme_ = false;
    bool perdu_ = false;
    int sans_reponse_ = 0;
    std::string raison_;
};

// Whether the gateway watches the switch of `compte`: an account registered at a short interval (at most
// 60 s: the switch's, on the office's network) over UDP or TCP. TLS accounts are left to the engine.
bool compte_veille(const CompteLigne& compte);

// One switch's probe over the account's transport, its sockets kept between probes.
class SondeServeur {
  public:
    SondeServeur(asio::any_io_executor executeur, const CompteLigne& compte,
                 std::chrono::milliseconds delai_reponse);
    asio::awaitable<IssueSonde> sonder();
    void fermer();

  private:
    asio::awaitable<IssueSonde> sonder_udp();
    asio::awaitable<IssueSonde> sonder_tcp();
    asio::awaitable<bool> resoudre();
    std::string requete_options(const std::string& via);
    // Past the answer's time, ends the step under way: a UDP wait, a TCP connection attempt, a TCP read.
    enum class Arret { udp, fermer_tcp, lecture_tcp };
    void armer(Arret arret);

    asio::any_io_executor executeur_;
    std::string hote_;
    uint16_t port_ = 5060;
    bool tcp_ = false;
    std::chrono::milliseconds delai_;
    std::optional<asio::ip::address> adresse_;
    asio::ip::udp::socket udp_;
    asio::ip::tcp::socket tcp_socket_;
    bool tcp_connecte_ = false;
    asio::steady_timer minuterie_;
    bool expire_ = false;
    uint32_t cseq_ = 0;
    std::string call_id_;
};

}  // namespace tarvenn::moteur::passerelle
