/*
 * Probes a SIP server with OPTIONS requests and turns the run of results into a loss to announce
 * or a registration to renew. sonder finds the address, runs the UDP or TCP exchange and gives one
 * IssueSonde, the input from which apres_sonde keeps its state. The exchanges share one timer and
 * the expire_ flag, which tells a wait ended by the deadline from a network error, so two probes
 * of the same object must not overlap. Sockets outlive a probe and are reopened after fermer.
 */
#include "moteur/passerelle/veille_standard.h"

#include <fmt/format.h>

#include <array>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <charconv>
#include <memory>

#include "moteur/identifiants.h"

namespace tarvenn::moteur::passerelle {

namespace {

bool reponse_sip(std::string_view lu) {
    // The trailing space picks out a status line such as "SIP/2.0 200 OK": a request line ends in
    // "SIP/2.0" and a line break, and a Via header has "SIP/2.0/UDP".
    return lu.find("SIP/2.0 ") != std::string_view::npos;
}

std::string aleatoire() {
    auto id = identifiant_aleatoire();
    return id ? *id : std::string("veille");
}

}  // namespace

// After a first repondue, two sans_reponse in a row give rien then annoncer_perte, and the next
// repondue gives reinscrire. An answer in between sets the count back to 0, so isolated silences
// never add up to a loss.
ActionVeille VeilleJoignabilite::apres_sonde(IssueSonde issue) {
    if (issue == IssueSonde::repondue) {
        arme_ = true;
        sans_reponse_ = 0;
        if (!perdu_) return ActionVeille::rien;
        perdu_ = false;
        return ActionVeille::reinscrire;
    }
    // While the loss lasts, further failures return here, so it is announced once and raison_
    // keeps its first cause.
    if (!arme_ || perdu_) return ActionVeille::rien;
    switch (issue) {
        case IssueSonde::refusee:
            raison_ = "Connection refused";
            break;
        case IssueSonde::coupee:
            raison_ = "Connection reset by peer";
            break;
        case IssueSonde::sans_reponse:
            if (++sans_reponse_ < 2) return ActionVeille::rien;
            raison_ = "Connection timed out";
            break;
        case IssueSonde::repondue:
            break;
    }
    perdu_ = true;
    sans_reponse_ = 0;
    return ActionVeille::annoncer_perte;
}

bool compte_veille(const CompteLigne& compte) {
    // A regint of 60 is watched, 61 is not, and 0 is left out as well.
    return !compte.tls && compte.regint > 0 && compte.regint <= 60 &&
           (compte.transport == "udp" || compte.transport == "tcp");
}

SondeServeur::SondeServeur(asio::any_io_executor executeur, const CompteLigne& compte,
                           std::chrono::milliseconds delai_reponse)
    : executeur_(executeur),
      tcp_(compte.transport == "tcp"),
      delai_(delai_reponse),
      udp_(executeur),
      tcp_socket_(executeur),
      minuterie_(executeur),
      call_id_(aleatoire()) {
    // "host[:port]" or "[v6][:port]" of the account's domain.
    std::string_view domaine = compte.domaine;
    std::string_view port;
    // The brackets are taken off so that hote_ can be parsed as an address; "pbx:5080" is split at
    // its last colon into "pbx" and "5080".
    if (domaine.starts_with('[')) {
        const auto fin = domaine.find(']');
        hote_ = std::string(domaine.substr(1, fin == std::string_view::npos ? std::string_view::npos : fin - 1));
        if (fin != std::string_view::npos && fin + 1 < domaine.size() && domaine[fin + 1] == ':')
            port = domaine.substr(fin + 2);
    } else if (const auto deux_points = domaine.rfind(':'); deux_points != std::string_view::npos) {
        hote_ = std::string(domaine.substr(0, deux_points));
        port = domaine.substr(deux_points + 1);
    } else {
        hote_ = std::string(domaine);
    }
    unsigned valeur = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), valeur);
    // A missing port, 0, or one above 65535 such as 70000 leaves port_ at its default of 5060.
    if (!port.empty() && ec == std::errc() && valeur > 0 && valeur <= 65535) port_ = static_cast<uint16_t>(valeur);
}

// Pending socket operations end with an error. The resolved address, the Call-ID and the CSeq
// count are kept, so a later sonder can open new sockets and go on from there.
void SondeServeur::fermer() {
    std::error_code ignore;
    minuterie_.cancel();
    udp_.close(ignore);
    tcp_socket_.close(ignore);
    tcp_connecte_ = false;
}

asio::awaitable<bool> SondeServeur::resoudre() {
    // Once found, the address serves all later probes of this object, without asking the resolver
    // again.
    if (adresse_) co_return true;
    std::error_code erreur;
    auto adresse = asio::ip::make_address(hote_, erreur);
    if (!erreur) {
        adresse_ = adresse;
        co_return true;
    }
    // The TCP resolver serves UDP accounts too, since just the address of its first result is
    // kept.
    asio::ip::tcp::resolver resolveur(executeur_);
    auto points = co_await resolveur.async_resolve(hote_, std::to_string(port_),
                                                   asio::redirect_error(asio::use_awaitable, erreur));
    if (erreur || points.empty()) co_return false;
    adresse_ = points.begin()->endpoint().address();
    co_return true;
}

std::string SondeServeur::requete_options(const std::string& via) {
    const auto cible = adresse_ && adresse_->is_v6() ? fmt::format("[{}]:{}", hote_, port_)
                                                     : fmt::format("{}:{}", hote_, port_);
    // The number goes into both the CSeq and the branch, so each probe is a new transaction: the
    // third one sends "CSeq: 3 OPTIONS" and a branch ending in 3. The Call-ID and the From tag
    // stay the same throughout.
    ++cseq_;
    return fmt::format(
        "OPTIONS sip:{0} SIP/2.0\r\nVia: SIP/2.0/{1} {2};branch=z9hG4bK{3}{4};rport\r\nMax-Forwards: 70\r\n"
        "From: <sip:veille@{0}>;tag={3}\r\nTo: <sip:{0}>\r\nCall-ID: {3}\r\nCSeq: {4} OPTIONS\r\n"
        "Content-Length: 0\r\n\r\n",
        cible, tcp_ ? "TCP" : "UDP", via, call_id_, cseq_);
}

asio::awaitable<IssueSonde> SondeServeur::sonder() {
    // A name that cannot be resolved counts as an unanswered probe, so one failed lookup alone
    // does not declare a loss.
    if (!co_await resoudre()) co_return IssueSonde::sans_reponse;
    IssueSonde issue;
    if (tcp_)
        issue = co_await sonder_tcp();
    else
        issue = co_await sonder_udp();
    // Stops the deadline of a finished exchange, which would otherwise cancel or close a socket
    // kept for the next probe.
    minuterie_.cancel();
    co_return issue;
}

void SondeServeur::armer(Arret arret) {
    // Cleared before each wait, because the exchanges read it to learn why their operation ended.
    expire_ = false;
    minuterie_.cancel();
    minuterie_.expires_after(delai_);
    minuterie_.async_wait([this, arret](std::error_code ec) {
        // A cancelled wait arrives here with an error and must leave expire_ and the sockets
        // untouched.
        if (ec) return;
        expire_ = true;
        std::error_code ignore;
        switch (arret) {
            case Arret::udp:
                udp_.cancel(ignore);
                break;
            case Arret::fermer_tcp:
                tcp_socket_.close(ignore);
                break;
            case Arret::lecture_tcp:
                tcp_socket_.cancel(ignore);
                break;
        }
    });
}

asio::awaitable<IssueSonde> SondeServeur::sonder_udp() {
    std::error_code erreur;
    // The socket stays open between probes and is connected once; after fermer it is opened again
    // here.
    if (!udp_.is_open()) {
        // Connected, so that the system's report of a closed port comes back as an error.
        udp_.open(adresse_->is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), erreur);
        if (!erreur) udp_.connect({*adresse_, port_}, erreur);
        if (erreur) {
            fermer();
            co_return IssueSonde::sans_reponse;
        }
    }
    const auto local = udp_.local_endpoint(erreur);
    const auto requete = requete_options(fmt::format("{}:{}", local.address().to_string(), local.port()));
    co_await udp_.async_send(asio::buffer(requete), asio::redirect_error(asio::use_awaitable, erreur));
    // The system may report a closed port on the send that follows the datagram it concerns, so
    // the refusal is looked for here as well as on the receive. Other send errors are left to the
    // wait below.
    if (erreur == asio::error::connection_refused) co_return IssueSonde::refusee;
    std::array<char, 4096> zone;
    armer(Arret::udp);
    while (true) {
        const auto n = co_await udp_.async_receive(asio::buffer(zone),
                                                   asio::redirect_error(asio::use_awaitable, erreur));
        // Tested before erreur, since the timer's cancel also shows up as an error. A datagram
        // that is no SIP answer goes round the loop under the same deadline.
        if (expire_) co_return IssueSonde::sans_reponse;
        if (erreur == asio::error::connection_refused) co_return IssueSonde::refusee;
        if (erreur) co_return IssueSonde::sans_reponse;
        if (reponse_sip(std::string_view(zone.data(), n))) co_return IssueSonde::repondue;
    }
}

asio::awaitable<IssueSonde> SondeServeur::sonder_tcp() {
    std::error_code erreur;
    if (!tcp_connecte_) {
        // Starts from a closed socket, which async_connect opens again for the family of the
        // address.
        fermer();
        armer(Arret::fermer_tcp);
        co_await tcp_socket_.async_connect({*adresse_, port_}, asio::redirect_error(asio::use_awaitable, erreur));
        if (erreur) {
            fermer();
            // When the deadline closes the socket, the attempt fails too; expire_ keeps that from
            // being taken for a refusal. Failures other than a refusal count as unanswered.
            if (!expire_ && erreur == asio::error::connection_refused) co_return IssueSonde::refusee;
            co_return IssueSonde::sans_reponse;
        }
        tcp_connecte_ = true;
        tcp_socket_.set_option(asio::ip::tcp::no_delay(true), erreur);
    }
    const auto local = tcp_socket_.local_endpoint(erreur);
    const auto requete = requete_options(fmt::format("{}:{}", local.address().to_string(), local.port()));
    co_await asio::async_write(tcp_socket_, asio::buffer(requete), asio::redirect_error(asio::use_awaitable, erreur));
    if (erreur) {
        // A kept connection that the server dropped can show up on this write or on the read
        // below. Closing clears tcp_connecte_, so the next probe connects anew instead of failing
        // on the dead connection.
        fermer();
        co_return IssueSonde::coupee;
    }
    std::array<char, 4096> zone;
    // The connection stays open between probes, so the timer only cancels the read.
    armer(Arret::lecture_tcp);
    std::string lu;
    while (true) {
        const auto n = co_await tcp_socket_.async_read_some(asio::buffer(zone),
                                                            asio::redirect_error(asio::use_awaitable, erreur));
        // Silence leaves the connection open for the next probe, unlike a read error, which closes
        // it.
        if (expire_) co_return IssueSonde::sans_reponse;
        if (erreur) {
            fermer();
            co_return IssueSonde::coupee;
        }
        // TCP may split the status line between two reads, "SIP/2" then ".0 200 OK", so the search
        // runs over all that was received since this probe's request.
        lu.append(zone.data(), n);
        if (reponse_sip(lu)) co_return IssueSonde::repondue;
    }
}

}  // namespace tarvenn::moteur::passerelle
