/*
 * Runs a SIP client as a child process from files written just before its start, and drives it
 * with framed requests over loopback TCP. Start-up relies on the same request path as the tests:
 * it polls the registration state through commande, so the control port has to be stored in the
 * object before the first request.
 */
#include "fakes/sip/partie_baresip.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <fstream>

#include "fakes/attente.h"
#include "fakes/sip/pairs_sip.h"
#include "moteur/message_moteur.h"
#include "moteur/outils_moteur.h"
#include "moteur/passerelle/passerelle.h"
#include "moteur/trame.h"

namespace tarvenn::fakes::sip {

using namespace std::chrono_literals;
using moteur::passerelle::moteur_distribution;

std::expected<std::unique_ptr<Partie>, std::string> Partie::lancer(const std::filesystem::path& dossier,
                                                                   const std::string& nom,
                                                                   const std::string& registrar,
                                                                   bool repond_seule) {
    const auto racine = dossier / nom;
    std::filesystem::create_directories(racine);
    const uint16_t port_sip = moteur::test::port_libre(true);
    const uint16_t port_controle = moteur::test::port_libre();
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the process starts.
    std::ofstream(racine / "config") << "poll_method epoll\nsip_listen 127.0.0.1:" << port_sip
                                     << "\nctrl_tcp_listen 127.0.0.1:" << port_controle
                                     << "\naudio_player alsa,pulse:" << nom
                                     << "_out\naudio_source alsa,pulse:" << nom
                                     << "_in.monitor\naudio_alert alsa,pulse:" << nom
                                     << "_out\nmodule_path /usr/lib/baresip/modules\nmodule g711.so\n"
                                        "module alsa.so\nmodule_app account.so\nmodule_app menu.so\n"
                                        "module_app ctrl_tcp.so\n";
    std::ofstream(racine / "accounts")
        << "<sip:" << nom << "@" << registrar << ">;auth_pass=" << nom << "pw;regint=600;answermode=" << (repond_seule ? "auto" : "manual") << "\n";
    std::ofstream(racine / "contacts");
    auto p = std::unique_ptr<Partie>(new Partie());
    essai::Lancement l{{moteur_distribution, "-f", racine.string()}};
    l.sortie = (racine / "sortie.txt").string();
    l.erreur = (racine / "erreurs.txt").string();
    p->fils_ = essai::Fils(essai::demarrer(l));
    p->port_controle_ = port_controle;
    // A failed start returns at once, without waiting for the port.
    if (p->fils_.pid() <= 0 || !attendre_ecoute_tcp(port_controle))
        return std::unexpected(nom + " ne démarre pas");
    // A failed connection gives an empty string, which holds no "OK", so it counts as not
    // registered yet and is tried again until the 15 s run out.
    const bool inscrit =
        essai::attendre_que([&] { return p->commande("reginfo", "").find("OK") != std::string::npos; }, 15s);
    if (!inscrit) return std::unexpected(nom + " non inscrit");
    return p;
}

// An empty result stands for a refused connection, a write error, a stream ended before the
// response or frames that cannot be cut.
std::string Partie::commande(const std::string& commande, const std::string& params) {
    asio::io_context contexte;
    asio::ip::tcp::socket flux(contexte);
    std::error_code e;
    flux.connect({asio::ip::make_address_v4("127.0.0.1"), port_controle_}, e);
    if (e) return {};
    asio::write(flux, asio::buffer(moteur::encoder_trame(moteur::formuler_requete(commande, params, "1"))),
                e);
    // Declared outside the loop because one read may bring part of a frame or several at once.
    moteur::DecoupeurTrames decoupeur;
    std::array<char, 4096> zone;
    // A failed write leaves e set, so nothing is read.
    while (!e) {
        auto n = flux.read_some(asio::buffer(zone), e);
        decoupeur.ajouter(std::string_view(zone.data(), n));
        auto charges = decoupeur.decouper();
        if (!charges) return {};
        // Frames without the quoted word "response" are passed over and reading goes on.
        for (const auto& c : *charges)
            if (c.find("\"response\"") != std::string::npos) return c;
    }
    return {};
}

}  // namespace tarvenn::fakes::sip
