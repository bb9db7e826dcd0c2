/*
 * Connects to one server over TCP, runs a TLS handshake and turns the outcome into success or a
 * French error text, without sending application data. The trust source and the expected peer
 * identity are set before the handshake, because OpenSSL checks both during it. Lookup, connection
 * and handshake follow one another and report through one error code, while a timer shares the
 * stream.
 */
#include "moteur/passerelle/verification_tls.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>

#include "commun/erreur_systeme.h"
#include "moteur/configuration_moteur.h"

namespace tarvenn::moteur::passerelle {

namespace {

using FluxTls = asio::ssl::stream<asio::ip::tcp::socket>;

// Brackets keep an IPv6 literal's own colons apart from the port's: `::1` with 5061 gives
// `[::1]:5061`.
std::string adresse_texte(const std::string& hote, uint16_t port) {
    if (hote.find(':') != std::string::npos) return fmt::format("[{}]:{}", hote, port);
    return fmt::format("{}:{}", hote, port);
}

}  // namespace

asio::awaitable<std::expected<void, std::string>> verifier_certificat_serveur(
    std::string hote, uint16_t port, std::optional<std::filesystem::path> fichier_ca,
    std::chrono::milliseconds delai) {
    const auto serveur = adresse_texte(hote, port);
    auto executeur = co_await asio::this_coro::executor;
    asio::ssl::context contexte(asio::ssl::context::tls_client);
    std::error_code erreur;
    if (fichier_ca) {
        contexte.load_verify_file(fichier_ca->string(), erreur);
        if (erreur)
            co_return std::unexpected(fmt::format("fichier de confiance illisible ({}) : {}",
                                                  chemin_texte(*fichier_ca),
                                                  commun::texte_erreur_systeme(erreur)));
    } else {
        contexte.set_default_verify_paths(erreur);
    }
    contexte.set_verify_mode(asio::ssl::verify_peer);
    // Shared with the timer's handler, which may still be queued once the coroutine has returned.
    auto flux = std::make_shared<FluxTls>(executeur, contexte);

    SSL* ssl = flux->native_handle();
    std::error_code adresse_erreur;
    // Parses without any lookup, so an error only means that `hote` is not an address literal; the
    // same result picks the connection path below.
    auto adresse = asio::ip::make_address(hote, adresse_erreur);
    if (!adresse_erreur) {
        // An address is matched against the certificate's IP entries, and no SNI is sent since it
        // carries DNS names only.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), hote.c_str());
    } else {
        // SNI only helps the server pick a certificate. The call after it makes OpenSSL compare
        // that certificate with `hote`; without it, a valid chain for another name would pass.
        SSL_set_tlsext_host_name(ssl, hote.c_str());
        SSL_set1_host(ssl, hote.c_str());
    }

    // The time limit closes the socket, which ends whatever step is under way.
    asio::steady_timer limite(executeur, delai);
    limite.async_wait([flux](std::error_code ec) {
        std::error_code ignore;
        if (!ec) flux->lowest_layer().close(ignore);
    });
    if (!adresse_erreur) {
        co_await flux->lowest_layer().async_connect({adresse, port},
                                                    asio::redirect_error(asio::use_awaitable, erreur));
    } else {
        asio::ip::tcp::resolver resolveur(executeur);
        auto points = co_await resolveur.async_resolve(hote, std::to_string(port),
                                                       asio::redirect_error(asio::use_awaitable, erreur));
        if (!erreur)
            co_await asio::async_connect(flux->lowest_layer(), points,
                                         asio::redirect_error(asio::use_awaitable, erreur));
    }
    if (erreur) {
        limite.cancel();
        co_return std::unexpected(
            fmt::format("serveur TLS {} injoignable : {}", serveur, commun::texte_erreur_systeme(erreur)));
    }
    co_await flux->async_handshake(asio::ssl::stream_base::client,
                                   asio::redirect_error(asio::use_awaitable, erreur));
    // The handler then gets an error code and leaves the socket alone.
    limite.cancel();
    const long verification = SSL_get_verify_result(ssl);
    std::error_code ignore;
    if (!erreur) {
        flux->lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignore);
        flux->lowest_layer().close(ignore);
        if (verification == X509_V_OK) co_return std::expected<void, std::string>{};
    }
    flux->lowest_layer().close(ignore);
    // The verify result also reads X509_V_OK when no certificate was examined, as when the
    // connection drops early in the handshake; the system error then gives the reason.
    std::string raison = verification != X509_V_OK ? X509_verify_cert_error_string(verification)
                                                   : commun::texte_erreur_systeme(erreur);
    co_return std::unexpected(fmt::format("certificat TLS du serveur {} refusé : {}", serveur, raison));
}

}  // namespace tarvenn::moteur::passerelle
