// Where the system keeps the authorities it trusts: SSL_CERT_FILE and SSL_CERT_DIR when either is set, else
// the distribution bundle. The HTTP engine adds a request's extra authorities to these, never in their place.
#pragma once

#include <optional>
#include <string>

namespace tarvenn::execution::http {

inline constexpr const char* paquet_autorites_distribution = "/etc/ssl/certs/ca-certificates.crt";

struct ConfianceSysteme {
    std::optional<std::string> fichier;
    std::optional<std::string> dossier;

    static ConfianceSysteme depuis_environnement();
};

}  // namespace tarvenn::execution::http
