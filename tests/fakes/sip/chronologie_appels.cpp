/*
 * Dates the steps of SIP calls from the UDP datagrams that cross the loopback. `ouvrir` opens the
 * packet socket, then a reading thread passes each datagram to `paquet`, which matches signalling
 * to a call by Call-ID and sound by the RTP port of the offer. A call's record starts at its
 * INVITE, and an ACK or a sound packet is dated only once the 200 has been seen. `mutex_` guards
 * the records, so `appels` can hand out a copy while the thread still reads.
 */
#include "fakes/sip/chronologie_appels.h"

#include <algorithm>
#include <string_view>

namespace tarvenn::fakes::sip {

namespace {

// The value of the first header line `nom` (or its compact form) of a SIP message.
std::string entete(std::string_view message, std::string_view nom, std::string_view compact) {
    std::size_t debut = 0;
    while (debut < message.size()) {
        auto fin = message.find("\r\n", debut);
        // The empty line before the body ends the search, so text in an SDP is not taken for a
        // header.
        if (fin == std::string_view::npos || fin == debut) break;
        const auto ligne = message.substr(debut, fin - debut);
        debut = fin + 2;
        const auto deux_points = ligne.find(':');
        if (deux_points == std::string_view::npos) continue;
        auto cle = ligne.substr(0, deux_points);
        while (!cle.empty() && cle.back() == ' ')
            cle.remove_suffix(1);
        const bool egal = std::ranges::equal(cle, nom, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
        if (!egal && cle != compact) continue;
        auto valeur = ligne.substr(deux_points + 1);
        // A value made only of spaces gives npos here; the minimum turns that into the whole
        // length and leaves an empty value.
        valeur.remove_prefix(std::min(valeur.find_first_not_of(' '), valeur.size()));
        return std::string(valeur);
    }
    return {};
}

}  // namespace

std::expected<std::unique_ptr<ChronologieAppels>, std::string> ChronologieAppels::ouvrir(uint16_t port_sip) {
    auto prise = PriseBoucle::ouvrir();
    if (!prise) return std::unexpected(prise.error());
    return std::unique_ptr<ChronologieAppels>(new ChronologieAppels(std::move(*prise), port_sip));
}

// `lecteur_` is declared last, so the thread starts once the mutex, the flag and the list exist.
ChronologieAppels::ChronologieAppels(PriseBoucle prise, uint16_t port_sip)
    : prise_(std::move(prise)), port_sip_(port_sip), lecteur_([this] { lire(); }) {}

ChronologieAppels::~ChronologieAppels() {
    // The reader sees the flag after a wait of at most 50 ms, and must be joined before the
    // members it uses go away.
    actif_ = false;
    lecteur_.join();
}

std::vector<ChronologieAppels::Appel> ChronologieAppels::appels() const {
    std::lock_guard verrou(mutex_);
    return appels_;
}

void ChronologieAppels::lire() {
    while (actif_)
        if (auto p = prise_.lire(std::chrono::milliseconds(50))) paquet(*p);
}

void ChronologieAppels::paquet(const PaquetUdp& p) {
    std::lock_guard verrou(mutex_);
    if (p.source != port_sip_ && p.destination != port_sip_) {
        for (auto& a : appels_) {
            if (a.port_rtp != p.source || !a.reponse || !paquet_rtp(p.charge, p.taille)) continue;
            if (!a.premier_rtp) a.premier_rtp = p.date;
            if (!a.premier_son && son_g711(p.charge, p.taille).value_or(false)) a.premier_son = p.date;
        }
        return;
    }
    const std::string_view message(reinterpret_cast<const char*>(p.charge), p.taille);
    const auto id = entete(message, "Call-ID", "i");
    if (id.empty()) return;
    auto appel = std::ranges::find(appels_, id, &Appel::id);
    if (p.source == port_sip_ && message.starts_with("INVITE ")) {
        if (appel == appels_.end()) {
            appels_.emplace_back();
            appels_.back().id = id;
            appel = std::prev(appels_.end());
        }
        if (!appel->invite) appel->invite = p.date;
        // The offset 10 skips the line break and "m=audio "; from "4000 R" atoi stops at the space
        // and gives 4000. A later offer in the same call replaces the port, while the INVITE keeps
        // its first date.
        if (auto m = message.find("\r\nm=audio "); m != std::string_view::npos)
            appel->port_rtp = static_cast<uint16_t>(std::atoi(std::string(message.substr(m + 10, 6)).c_str()));
        return;
    }
    if (appel == appels_.end()) return;
    if (p.source == port_sip_ && message.starts_with("ACK ") && appel->reponse && !appel->ack)
        appel->ack = p.date;
    // A BYE of the same call also gets a 200 with the same Call-ID; the method in CSeq tells them
    // apart.
    if (p.destination == port_sip_ && message.starts_with("SIP/2.0 200") && !appel->reponse &&
        entete(message, "CSeq", "CSeq").ends_with("INVITE"))
        appel->reponse = p.date;
}

}  // namespace tarvenn::fakes::sip
